// SPDX-License-Identifier: GPL-2.0-or-later
// The one clock the host times its stages with.
#pragma once

#include <chrono>

namespace host {

using Clock = std::chrono::steady_clock;

inline double since(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

}  // namespace host
