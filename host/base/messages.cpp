// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/base/messages.h"

#include <cstdlib>

#include "host/base/errors.h"

namespace host {
namespace {

Verbosity level = Verbosity::normal;

std::FILE* nowhere() {
    static std::FILE* sink = std::fopen("/dev/null", "w");
    return sink ? sink : stderr;
}

}  // namespace

void set_verbosity(Verbosity v) { level = v; }
Verbosity verbosity() { return level; }

void set_log_level(const std::string& name) {
    struct Name {
        const char* name;
        int value;
    };
    static const Name names[] = {{"quiet", -8},   {"panic", 0},    {"fatal", 8},
                                 {"error", 16},   {"warning", 24}, {"info", 32},
                                 {"verbose", 40}, {"debug", 48},   {"trace", 56}};
    int value = 0;
    bool known = false;
    for (const Name& n : names)
        if (name == n.name) {
            value = n.value;
            known = true;
        }
    if (!known) {
        char* end = nullptr;
        const long n = std::strtol(name.c_str(), &end, 10);
        if (name.empty() || *end)
            throw UsageError(
                "-loglevel takes quiet, panic, fatal, error, warning, info, verbose, "
                "debug, trace or a number, not '" +
                name + "'");
        value = int(n);
    }
    set_verbosity(value <= 16   ? Verbosity::quiet
                  : value <= 24 ? Verbosity::warnings
                  : value <= 32 ? Verbosity::normal
                                : Verbosity::verbose);
}

std::FILE* notes() { return level == Verbosity::quiet ? nowhere() : stderr; }
std::FILE* details() { return level == Verbosity::verbose ? stderr : nowhere(); }

}  // namespace host
