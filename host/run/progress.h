// SPDX-License-Identifier: GPL-2.0-or-later
// The one-line progress display on a terminal's stderr.
#pragma once

#include <cstdint>

#include "host/base/clock.h"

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
    Clock::time_point start_, last_;
    bool drawn_ = false;
};

}  // namespace host
