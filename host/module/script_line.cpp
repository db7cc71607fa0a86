// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/module/script_line.h"

#include <cctype>
#include <cstdlib>
#include <limits>

namespace host {
namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

[[noreturn]] void refuse_escape(std::size_t escape, const std::string& what) {
    throw ScriptEscapeError("settings line, column " + std::to_string(escape + 1) + ": " + what);
}

// The escape after the backslash at `escape`, as the editor's script
// language reads it; i is just past the backslash and moves past the escape.
char decode_escape(const std::string& line, std::size_t& i, std::size_t escape) {
    const char c = line[i++];
    switch (c) {
    case '\\': return '\\';
    case '"': return '"';
    case 'n': return '\n';
    case 't': return '\t';
    case 'r': return '\r';
    case 'x': break;
    default:
        refuse_escape(escape, std::string("unknown escape \\") + c +
                                  " in a string (a backslash is written \\\\)");
    }
    const int high = i < line.size() ? hex_digit(line[i]) : -1;
    const int low = i + 1 < line.size() ? hex_digit(line[i + 1]) : -1;
    if (high < 0 || low < 0)
        refuse_escape(escape,
                      "\\x in a string takes two hex digits, not '" + line.substr(i, 2) + "'");
    i += 2;
    // A file name ends at its first NUL: the rest would be lost unseen.
    if (high == 0 && low == 0) refuse_escape(escape, "a string cannot hold \\x00");
    return char(high << 4 | low);
}

}  // namespace

ScriptCall parse_script_line(const std::string& line) {
    ScriptCall call;
    std::size_t i = 0;
    auto skip = [&] {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    };
    auto fail = [&](const std::string& what) -> void {
        throw HostError("settings line, column " + std::to_string(i + 1) + ": " + what);
    };
    skip();
    // The line as the editor saves it names the filter instance first.
    static const std::string instance = "VirtualDub.video.filters.instance[";
    if (line.compare(i, instance.size(), instance) == 0) {
        std::size_t j = i + instance.size();
        while (j < line.size() && std::isdigit(static_cast<unsigned char>(line[j]))) ++j;
        if (j > i + instance.size() && line.compare(j, 2, "].") == 0) i = j + 2;
    }
    while (i < line.size() && (std::isalnum(static_cast<unsigned char>(line[i])) || line[i] == '_'))
        call.name += line[i++];
    if (call.name.empty()) fail("expected a command name");
    skip();
    if (i >= line.size() || line[i] != '(') fail("expected '('");
    ++i;
    skip();
    if (i < line.size() && line[i] == ')') {
        ++i;
    } else {
        for (;;) {
            skip();
            if (i < line.size() && line[i] == '"') {
                std::string text;
                ++i;
                while (i < line.size() && line[i] != '"') {
                    if (line[i] != '\\') {
                        text += line[i++];
                        continue;
                    }
                    const std::size_t escape = i++;
                    if (i >= line.size()) break;
                    text += decode_escape(line, i, escape);
                }
                if (i >= line.size()) fail("unterminated string");
                ++i;
                call.kinds.push_back('s');
                call.strings.push_back(text);
                call.integers.push_back(0);
            } else {
                std::size_t start = i;
                if (i < line.size() && line[i] == '-') ++i;
                while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) ++i;
                if (i == start || (i == start + 1 && line[start] == '-'))
                    fail("expected an integer or a string");
                long long v = std::strtoll(line.c_str() + start, nullptr, 10);
                if (v < std::numeric_limits<std::int32_t>::min() ||
                    v > std::numeric_limits<std::int32_t>::max())
                    fail("integer out of range");
                call.kinds.push_back('i');
                call.integers.push_back(std::int32_t(v));
                call.strings.emplace_back();
            }
            skip();
            if (i < line.size() && line[i] == ',') {
                ++i;
                continue;
            }
            if (i < line.size() && line[i] == ')') {
                ++i;
                break;
            }
            fail("expected ',' or ')'");
        }
    }
    skip();
    if (i < line.size() && line[i] == ';') ++i;
    skip();
    if (i != line.size()) fail("unexpected text after ')'");
    return call;
}

}  // namespace host
