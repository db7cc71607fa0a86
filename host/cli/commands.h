// SPDX-License-Identifier: GPL-2.0-or-later
// The commands of velvane, each with its help and its run.
#pragma once

#include <string>
#include <vector>

#include "host/cli/options.h"

namespace host {

struct CommandDef {
    CommandHelp help;
    // Parses the arguments after the command's name and runs it.
    int (*run)(Args& args, int argc, char** argv);
};

// In the order the usage lists them.
const std::vector<CommandDef>& commands();
const CommandDef* find_command(const std::string& name);

}  // namespace host
