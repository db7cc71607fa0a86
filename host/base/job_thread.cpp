// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/base/job_thread.h"

#include <utility>

#include "host/base/interrupts.h"

namespace host {

JobThread::JobThread(std::function<void()> job)
    : job_(std::move(job)), thread_([this] { loop(); }) {}

JobThread::~JobThread() {
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !busy_; });
        quit_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void JobThread::start() {
    {
        std::lock_guard lock(mutex_);
        busy_ = true;
    }
    changed_.notify_all();
}

void JobThread::wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !busy_; });
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
}

void JobThread::loop() {
    block_interrupts();
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return busy_ || quit_; });
        if (quit_) return;
        lock.unlock();
        std::exception_ptr error;
        try {
            job_();
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        error_ = error;
        busy_ = false;
        changed_.notify_all();
    }
}

}  // namespace host
