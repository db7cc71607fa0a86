// SPDX-License-Identifier: GPL-2.0-or-later
// velvane demo: noise added to a clean clip, both modules over it, and how
// close each comes back to the clean frames.
#pragma once

#include <cstdint>
#include <string>

namespace host {

struct DemoCommand {
    std::string clip, out_dir, denoising, tessfold;
    double sigma = 5;
    std::uint64_t seed = 1;
    bool sweep = false, quiet = false;
    std::int64_t max_frames = -1;
};
int demo_command(const DemoCommand& command);

}  // namespace host
