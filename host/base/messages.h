// SPDX-License-Identifier: GPL-2.0-or-later
// How much velvane says beside its errors: --quiet, -v/--verbose, or
// FFmpeg's -loglevel names. Errors are always printed.
#pragma once

#include <cstdio>
#include <string>

namespace host {

// warnings: notes and warnings but no progress or summary line, as FFmpeg's
// -loglevel warning leaves out its information lines.
enum class Verbosity { quiet, warnings, normal, verbose };

void set_verbosity(Verbosity v);
Verbosity verbosity();
// -loglevel NAME or number, as FFmpeg takes it: quiet, panic, fatal and error
// are --quiet, warning is warnings, info the default, verbose, debug and
// trace --verbose. Throws UsageError for anything else.
void set_log_level(const std::string& name);

// Where notes and warnings go: stderr, or nowhere under --quiet.
std::FILE* notes();
// Where what only --verbose shows goes.
std::FILE* details();

}  // namespace host
