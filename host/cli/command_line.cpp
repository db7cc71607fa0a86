// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/cli/command_line.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "host/base/errors.h"
#include "host/cli/commands.h"
#include "host/ffmpeg/log.h"

namespace host {
namespace {

std::string usage_text() {
    std::string text =
        "usage: velvane COMMAND [options]   (velvane help COMMAND, velvane COMMAND --help)\n";
    for (const CommandDef& d : commands()) {
        const CommandHelp& c = d.help;
        std::string name = std::string("  ") + c.name;
        text += name + std::string(12 - name.size(), ' ') + c.about + "\n";
    }
    text += "  --version   the version of velvane and of the FFmpeg libraries it uses\n";
    return text;
}

bool asks_help(int argc, char** argv) {
    for (int i = 2; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
    return false;
}

int show_help(const std::string& name) {
    if (const CommandDef* c = find_command(name)) {
        std::fputs(command_help(c->help).c_str(), stdout);
        return 0;
    }
    std::fprintf(stderr, "velvane: no command %s\n%s", name.c_str(), usage_text().c_str());
    return 2;
}

}  // namespace

int command_line(int argc, char** argv) {
    capture_ffmpeg_log();
    if (argc < 2) {
        std::fputs(usage_text().c_str(), stderr);
        return 2;
    }
    const std::string command = argv[1];
    if (command == "--help" || command == "-h" || (command == "help" && argc == 2)) {
        std::fputs(usage_text().c_str(), stdout);
        return 0;
    }
    if (command == "help") return show_help(argv[2]);
    if (command == "--version") {
        std::printf("velvane %s\n%s\n", VELVANE_VERSION, ffmpeg_versions().c_str());
        return 0;
    }
    if (find_command(command) && asks_help(argc, argv)) return show_help(command);
    try {
        Args a(argc, argv, 2);
        if (const CommandDef* c = find_command(command)) return c->run(a, argc, argv);
        throw UsageError("unknown command " + command);
    } catch (const Interrupted&) {
        std::fprintf(stderr, "velvane: interrupted; no unfinished output is left\n");
        return 130;
    } catch (const UsageError& e) {
        if (const CommandDef* c = find_command(command))
            std::fprintf(stderr, "velvane: %s\nusage: %s\n(velvane %s --help lists the options)\n",
                         e.what(), c->help.usage, c->help.name);
        else
            std::fprintf(stderr, "velvane: %s\n%s", e.what(), usage_text().c_str());
        return 2;
    } catch (const ScriptEscapeError& e) {
        std::fprintf(stderr, "velvane: --config: %s\n", e.what());
        return 2;
    } catch (const HostError& e) {
        std::fprintf(stderr, "velvane: %s\n", e.what());
        const std::string log = ffmpeg_log_summary();
        if (!log.empty()) std::fprintf(stderr, "velvane: %s\n", log.c_str());
        return 1;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "velvane: out of memory\n");
        return 1;
    }
}

}  // namespace host
