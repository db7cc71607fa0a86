// SPDX-License-Identifier: GPL-2.0-or-later
// A small check recorder for the Windows test host (no test framework is
// built for the cross toolchains): every check prints its failure at once,
// and the host ends with "N passed, N failed".
#pragma once

#include <cstdio>
#include <string>

namespace checks {

struct Recorder {
    int passed = 0, failed = 0;
    std::string section;

    bool expect(bool ok, const std::string& what) {
        if (ok) {
            ++passed;
        } else {
            ++failed;
            std::printf("FAIL [%s] %s\n", section.c_str(), what.c_str());
            std::fflush(stdout);
        }
        return ok;
    }
    template <class A, class B>
    bool equal(const A& actual, const B& expected, const std::string& what) {
        return expect(actual == expected,
                      what + ": got " + show(actual) + ", expected " + show(expected));
    }

    bool equal(const char* actual, const char* expected, const std::string& what) {
        return equal(std::string(actual ? actual : "(null)"), std::string(expected), what);
    }

    static std::string show(const std::string& s) { return "\"" + s + "\""; }
    static std::string show(const char* s) { return show(std::string(s ? s : "(null)")); }
    static std::string show(bool b) { return b ? "true" : "false"; }
    template <class T>
    static std::string show(const T& v) {
        return std::to_string(v);
    }
};

inline Recorder& recorder() {
    static Recorder r;
    return r;
}

}  // namespace checks
