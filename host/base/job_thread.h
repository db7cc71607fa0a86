// SPDX-License-Identifier: GPL-2.0-or-later
// A thread of its own for work handed over one job at a time: start hands it
// the next run of its job, wait waits for that run to end and rethrows what
// it threw. Interrupts stay with the threads that hand the work out.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace host {

class JobThread {
public:
    explicit JobThread(std::function<void()> job);
    ~JobThread();  // lets the run in hand end, then joins
    JobThread(const JobThread&) = delete;
    JobThread& operator=(const JobThread&) = delete;

    void start();
    void wait();

private:
    void loop();
    std::function<void()> job_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool busy_ = false, quit_ = false;
    std::exception_ptr error_;
    std::thread thread_;
};

}  // namespace host
