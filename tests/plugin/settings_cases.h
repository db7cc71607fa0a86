// SPDX-License-Identifier: GPL-2.0-or-later
// Settings lines with escaped file names, what the Config command stores
// from them and the settings text written back. Data only: the Linux tests
// and the Windows test host run it on both modules.
#pragma once

namespace settings_cases {

struct RoundTrip {
    const char* name;
    const char* line;  // run through the host's parser and Config
    const char* log_path;
    const char* vector_path;
    const char* text;  // the settings text afterwards; nullptr: the line itself
};

inline constexpr RoundTrip round_trips[] = {
    {"defaults", "Config(100, 0, 0, 0, \"Velvane.txt\", 0, 0, 0, 0, \"Velvane.mvd\", 0, 100)",
     "Velvane.txt", "Velvane.mvd", nullptr},
    {"windows_path_with_quotes",
     R"(Config(100, 0, 0, 0, "C:\\logs\\velvane.txt", 0, 0, 0, 1, "C:\\Video\\a \"b\".mvd", 0, 100))",
     R"(C:\logs\velvane.txt)", R"(C:\Video\a "b".mvd)", nullptr},
    // 49 characters stored; the escaped text is 56.
    {"longest_path_with_backslashes",
     R"(Config(100, 0, 0, 1, "C:\\Users\\Public\\Videos\\Velvane\\holiday\\clip01.txt", 0, 0, 0, 0, "Velvane.mvd", 0, 100))",
     R"(C:\Users\Public\Videos\Velvane\holiday\clip01.txt)", "Velvane.mvd", nullptr},
    // é in the Windows code page, and bytes at both ends of the printable range.
    {"bytes_outside_printable",
     R"(Config(100, 0, 0, 0, "caf\xe9 \x1f ~\x7f\xff.txt", 0, 0, 0, 0, "D:\\Vid\xe9o\\x.mvd", 1, 100))",
     "caf\xe9 \x1f ~\x7f\xff.txt", "D:\\Vid\xe9o\\x.mvd", nullptr},
    {"tab", R"(Config(100, 0, 0, 0, "run\x09log.txt", 0, 0, 0, 0, "a\x09.mvd", 0, 100))",
     "run\tlog.txt", "a\t.mvd", nullptr},
    // Escapes the module never writes are read, and written back its own way.
    {"escapes_written_otherwise",
     R"(Config(100, 0, 0, 0, "a\tb\nc\rd.txt", 0, 0, 0, 0, "caf\xE9\x4A.mvd", 0, 100))",
     "a\tb\nc\rd.txt", "caf\xe9J.mvd",
     R"(Config(100, 0, 0, 0, "a\x09b\x0ac\x0dd.txt", 0, 0, 0, 0, "caf\xe9J.mvd", 0, 100))"},
    // 48 letters and four backslashes: the cut to 49 characters applies to
    // the decoded text, and keeps one backslash.
    {"cut_after_decoding",
     R"(Config(100, 0, 0, 0, "abcdefghijabcdefghijabcdefghijabcdefghijabcdefgh\\\\\\\\", 0, 0, 0, 0, "v.mvd", 0, 100))",
     R"(abcdefghijabcdefghijabcdefghijabcdefghijabcdefgh\)", "v.mvd",
     R"(Config(100, 0, 0, 0, "abcdefghijabcdefghijabcdefghijabcdefghijabcdefgh\\", 0, 0, 0, 0, "v.mvd", 0, 100))"},
};

// The settings text of cut_line in a buffer of buffer_length bytes keeps
// its first `kept` characters: the lengths fall inside each kind of escape.
inline constexpr const char* cut_line =
    R"(Config(100, 0, 0, 0, "\xe9", 0, 0, 0, 0, "\\\"", 0, 100))";

struct Cut {
    int buffer_length;
    int kept;
};

inline constexpr Cut cuts[] = {
    {1, 0},   {23, 22}, {24, 22}, {25, 22}, {26, 22}, {27, 26}, {44, 42},
    {45, 44}, {46, 44}, {47, 46}, {56, 55}, {57, 56}, {58, 56},
};

// Lines the host refuses for their escapes.
inline constexpr const char* bad_escapes[] = {
    R"(Config(100, 0, 0, 0, "C:\logs\velvane.txt", 0, 0, 0, 0, "v.mvd", 0, 100))",
    R"(Config(100, 0, 0, 0, "a\xg1.txt", 0, 0, 0, 0, "v.mvd", 0, 100))",
    R"(Config(100, 0, 0, 0, "a.txt", 0, 0, 0, 0, "v\x4", 0, 100))",
    R"(Config(100, 0, 0, 0, "a\x00b.txt", 0, 0, 0, 0, "v.mvd", 0, 100))",
};

}  // namespace settings_cases
