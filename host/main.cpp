// SPDX-License-Identifier: GPL-2.0-or-later
// velvane: a command-line host for the Velvane filter modules.
#include <cstring>

#include "host/base/huge_pages.h"
#include "host/cli/command_line.h"

int main(int argc, char** argv) {
    // The commands that encode video take their buffers on huge pages.
    if (argc > 1 && (std::strcmp(argv[1], "run") == 0 || std::strcmp(argv[1], "demo") == 0))
        host::restart_with_huge_pages(argv);
    return host::command_line(argc, argv);
}
