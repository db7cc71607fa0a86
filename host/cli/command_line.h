// SPDX-License-Identifier: GPL-2.0-or-later
// The velvane command line: the command, its options, and the exit code.
#pragma once

namespace host {

int command_line(int argc, char** argv);

}  // namespace host
