// SPDX-License-Identifier: GPL-2.0-or-later
// velvane: a command-line host for the Velvane filter modules.
#include "host/cli/command_line.h"

int main(int argc, char** argv) { return host::command_line(argc, argv); }
