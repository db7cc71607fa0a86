// SPDX-License-Identifier: GPL-2.0-or-later
// velvane join: the segment files of velvane run --segment, in order, as one video.
#pragma once

#include <string>
#include <vector>

namespace host {

struct JoinCommand {
    std::string output, audio_from;
    std::vector<std::string> segments;
    bool quiet = false, overwrite = false;
};
int join_command(const JoinCommand& command);

}  // namespace host
