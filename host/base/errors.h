// SPDX-License-Identifier: GPL-2.0-or-later
// The errors of the host, below everything that throws them: readers,
// writers, module hosting and the command line all report through these.
#pragma once

#include <stdexcept>

namespace host {

// Thrown for everything the host cannot do; the message is for the user.
struct HostError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A string of a settings line holds an escape the script language does not
// define: a wrong argument rather than a failure of the host.
struct ScriptEscapeError : HostError {
    using HostError::HostError;
};

// Wrong use of the command line: exit 2 with the usage hint.
struct UsageError : HostError {
    using HostError::HostError;
};

// Ctrl-C ended a command that keeps nothing unfinished: exit 130 once every
// output under way has been removed.
struct Interrupted : HostError {
    Interrupted() : HostError("interrupted") {}
};

}  // namespace host
