// SPDX-License-Identifier: GPL-2.0-or-later
// The command line's options: one table of rows per command, each its
// spellings, its value, its help and its setter, from which both the
// parsing and the help are made.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "host/base/errors.h"

namespace host {

class Args {
public:
    Args(int argc, char** argv, int first) : args_(argv + first, argv + argc) {}
    const std::vector<std::string>& all() const { return args_; }
    bool done() {
        check_value_used();
        return i_ >= args_.size();
    }
    // The next argument; --opt=value gives --opt, its value kept for value().
    std::string next() {
        check_value_used();
        current_ = args_[i_++];
        const std::size_t eq = current_.find('=');
        if (current_.rfind("--", 0) == 0 && eq != std::string::npos) {
            attached_ = current_.substr(eq + 1);
            has_attached_ = true;
            current_.resize(eq);
        }
        return current_;
    }
    std::string value(const std::string& option) {
        if (has_attached_) {
            has_attached_ = false;
            return attached_;
        }
        if (i_ >= args_.size()) throw UsageError(option + " needs a value");
        return args_[i_++];
    }
    long long integer(const std::string& option, long long low, long long high) {
        const std::string text = value(option);
        char* end = nullptr;
        errno = 0;
        const long long v = std::strtoll(text.c_str(), &end, 10);
        if (text.empty() || *end || errno || v < low || v > high)
            throw UsageError(option + " takes a whole number from " + std::to_string(low) + " to " +
                             std::to_string(high) + ", not '" + text + "'");
        return v;
    }
    double real(const std::string& option, double low, double high) {
        const std::string text = value(option);
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        if (text.empty() || *end || !(v >= low && v <= high))
            throw UsageError(option + " takes a number from " + std::to_string(low) + " to " +
                             std::to_string(high) + ", not '" + text + "'");
        return v;
    }
    // A frame rate, N or N/D.
    void rate(const std::string& option, int& num, int& den) {
        const std::string text = value(option);
        long n = 0, d = 1;
        char slash = 0, tail = 0;
        const int got = std::sscanf(text.c_str(), "%ld%c%ld%c", &n, &slash, &d, &tail);
        if (!((got == 1) || (got == 3 && slash == '/')) || n < 1 || d < 1 || n > 1000000 ||
            d > 1000000)
            throw UsageError(option + " takes frames per second as N or N/D, not '" + text + "'");
        num = int(n);
        den = int(d);
    }
    void size(const std::string& option, int& width, int& height) {
        const std::string text = value(option);
        int w = -1, h = -1;
        char tail = 0;
        if (std::sscanf(text.c_str(), "%dx%d%c", &w, &h, &tail) != 2 || w < 0 || h < 0)
            throw UsageError(option + " takes WIDTHxHEIGHT, not '" + text + "'");
        if (w == 0 || h == 0) throw HostError("frame size " + text + " is empty");
        width = w;
        height = h;
    }

private:
    void check_value_used() {
        if (has_attached_) throw UsageError(current_ + " takes no value");
    }
    std::vector<std::string> args_;
    std::size_t i_ = 0;
    std::string current_, attached_;
    bool has_attached_ = false;
};

// What the help shows of an option.
struct OptionText {
    const char* names;  // "-y, --overwrite"
    const char* value;  // "N", or "" for a switch
    const char* help;
};

// A row of a command's table; `set` reads the option's value, if any, into
// the command.
template <class Command>
struct Option {
    const char* names;
    const char* value;
    const char* help;
    void (*set)(Command& command, Args& args, const std::string& name);
    const char* also = nullptr;  // spellings taken but not shown, as FFmpeg's "--loglevel"
};

template <class Command, std::size_t N>
std::vector<OptionText> option_texts(const Option<Command> (&rows)[N]) {
    std::vector<OptionText> texts;
    for (const Option<Command>& o : rows) texts.push_back({o.names, o.value, o.help});
    return texts;
}

// Whether `arg` is one of the spellings in `names`.
bool spells(const char* names, const std::string& arg);

// Refuses the option, naming the nearest spelling within two edits, or one
// the option begins.
[[noreturn]] void unknown_option(const std::string& command, const std::string& option,
                                 const std::vector<OptionText>& rows);

// Parses every argument by the table. Arguments that are not options go
// to `positional` when the command takes any, else they are refused.
template <class Command, std::size_t N>
void parse_options(Args& a, const std::string& command, const Option<Command> (&rows)[N],
                   Command& target,
                   const std::function<void(const std::string&)>& positional = {}) {
    while (!a.done()) {
        const std::string o = a.next();
        const Option<Command>* row = nullptr;
        for (const Option<Command>& r : rows)
            if (spells(r.names, o) || (r.also && spells(r.also, o))) row = &r;
        if (row)
            row->set(target, a, o);
        else if (positional && !(!o.empty() && o[0] == '-'))
            positional(o);
        else
            unknown_option(command, o, option_texts(rows));
    }
}

// A command's help: usage, what it does, its options wrapped at 80, notes.
struct CommandHelp {
    const char* name;
    const char* usage;  // after "usage: "
    const char* about;
    std::vector<OptionText> options;
    const char* notes;
};
std::string command_help(const CommandHelp& c);

void require(const std::string& value, const char* what);

}  // namespace host
