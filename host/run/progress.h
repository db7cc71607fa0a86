// The one-line progress display on a terminal's stderr.
#pragma once

#include <chrono>
#include <cstdint>

namespace host {

class Progress {
public:
    // Shown only when enabled and stderr is a terminal. total < 0: unknown.
    Progress(bool enabled, std::int64_t total);
    ~Progress();
    void update(std::int64_t done);
    void finish();  // clears the line

private:
    bool shown_;
    std::int64_t total_;
    std::chrono::steady_clock::time_point start_, last_;
    bool drawn_ = false;
};

}  // namespace host
