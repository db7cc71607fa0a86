// velvane dialog: opens a module's settings dialog with a scripted user.
#pragma once

namespace host {

// argv[0] is the sub-command's name ("dialog"). Returns the exit status.
int dialog_command(int argc, char** argv);

}  // namespace host
