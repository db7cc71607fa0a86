// SPDX-License-Identifier: GPL-2.0-or-later
// velvane dialog: opens a module's settings dialog with a scripted user.
#pragma once

#include <string>

namespace host {

struct DialogCommand {
    std::string module, config, actions;
    bool have_actions = false, steps = false;
};
// Returns the exit status.
int dialog_command(const DialogCommand& command);
// An argument the dialog command does not take: the message and the usage
// on stderr; returns the exit status, 2.
int dialog_refuses(const std::string& argument);

}  // namespace host
