// SPDX-License-Identifier: GPL-2.0-or-later
// The settings line of a script command, as the editor saves and reads it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/base/errors.h"

namespace host {

// Parses a settings line "Name(arg, ...)" of integers (a minus sign allowed)
// and double-quoted strings, or the whole line the editor saves,
// "VirtualDub.video.filters.instance[0].Name(...);", decoding their escapes \\ \" \xHH \n \t \r as
// the editor's script language does. Throws ScriptEscapeError on any other
// escape, HostError on other syntax errors.
struct ScriptCall {
    std::string name;
    std::vector<char> kinds;  // 'i' or 's' per argument
    std::vector<std::int32_t> integers;
    std::vector<std::string> strings;
};
ScriptCall parse_script_line(const std::string& line);

}  // namespace host
