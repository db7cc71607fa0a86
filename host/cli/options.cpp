// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/cli/options.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace host {
namespace {

// Edit distance, for suggesting the option meant.
std::size_t distance(const std::string& a, const std::string& b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
            diagonal = up;
        }
    }
    return row[b.size()];
}

std::string option_label(const OptionText& o) {
    return std::string(o.names) + (*o.value ? std::string(" ") + o.value : "");
}

}  // namespace

std::string command_help(const CommandHelp& c) {
    std::string text = std::string("usage: ") + c.usage + "\n" + c.about + "\n";
    if (!c.options.empty()) text += "\noptions:\n";
    // Labels in a column of 28, the help wrapped at 80.
    const std::size_t indent = 28, width = 80;
    for (const OptionText& o : c.options) {
        std::string line = "  " + option_label(o);
        line += line.size() < indent ? std::string(indent - line.size(), ' ')
                                     : "\n" + std::string(indent, ' ');
        std::size_t column = indent;
        const std::string help = o.help;
        for (std::size_t at = 0; at < help.size();) {
            std::size_t end = help.find(' ', at);
            if (end == std::string::npos) end = help.size();
            const std::string word = help.substr(at, end - at);
            if (column > indent && column + 1 + word.size() > width) {
                line += "\n" + std::string(indent, ' ');
                column = indent;
            } else if (column > indent) {
                line += ' ';
                ++column;
            }
            line += word;
            column += word.size();
            at = end + 1;
        }
        text += line + "\n";
    }
    if (*c.notes) text += std::string("\n") + c.notes;
    return text;
}

bool spells(const char* names, const std::string& arg) {
    const std::string all = names;
    for (std::size_t at = 0; at < all.size();) {
        std::size_t end = all.find(", ", at);
        if (end == std::string::npos) end = all.size();
        if (all.compare(at, end - at, arg) == 0 && arg.size() == end - at) return true;
        at = end + 2;
    }
    return false;
}

void unknown_option(const std::string& command, const std::string& option,
                    const std::vector<OptionText>& rows) {
    // The nearest spelling within two edits, or one the option begins.
    std::string nearest;
    std::size_t best = 3;
    for (const OptionText& o : rows) {
        const std::string names = o.names;
        for (std::size_t at = 0; at < names.size();) {
            std::size_t end = names.find(", ", at);
            if (end == std::string::npos) end = names.size();
            const std::string name = names.substr(at, end - at);
            const std::size_t d = option.size() >= 3 && name.rfind(option, 0) == 0
                                      ? 1
                                      : distance(option, name);
            if (d < best) {
                best = d;
                nearest = name;
            }
            at = end + 2;
        }
    }
    throw UsageError(command + ": unknown option " + option +
                     (nearest.empty() ? "" : " (did you mean " + nearest + "?)"));
}

void require(const std::string& value, const char* what) {
    if (value.empty()) throw UsageError(std::string("missing ") + what);
}

}  // namespace host
