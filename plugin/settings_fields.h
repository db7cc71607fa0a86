// SPDX-License-Identifier: GPL-2.0-or-later
// The settings line, Config(...), field by field: the one description that
// the module's Config command and settings text, and the host's checks of a
// line, all follow. Standard C++ only, so the host reads it too.
#pragma once

#include <cstddef>

namespace velvane_settings {

enum class Kind {
    quality,   // 0..100 in the dialog; Config keeps the low 8 bits
    flag,      // 0 or 1; Config takes anything else as 1
    name,      // a file name; the settings keep max_name_length characters
    strength,  // 0..100 in the dialog; Config takes any integer
};

struct Field {
    const char* name;  // as the README and the dialog call it
    Kind kind;
    int low, high;  // what the dialog gives (a name: none)
};

// The fields in the order of Config's arguments.
enum Index : int {
    quality,
    half_pixel,
    draw_nothing,
    write_log,
    log_file,
    show_source,
    show_compensated,
    show_compensated_next,
    use_vector_file,
    vector_file,
    read_vectors,
    strength,
    field_count
};

inline constexpr Field fields[field_count] = {
    {"quality", Kind::quality, 0, 100},     {"half-pixel", Kind::flag, 0, 1},
    {"draw nothing", Kind::flag, 0, 1},     {"write log", Kind::flag, 0, 1},
    {"log file", Kind::name, 0, 0},         {"show source", Kind::flag, 0, 1},
    {"show compensated", Kind::flag, 0, 1}, {"show compensated from next", Kind::flag, 0, 1},
    {"use vector file", Kind::flag, 0, 1},  {"vector file", Kind::name, 0, 0},
    {"read vectors", Kind::flag, 0, 1},     {"strength", Kind::strength, 0, 100},
};

inline constexpr std::size_t max_name_length = 49;

// The script command's signature: the return type, then 'i' or 's' per field.
struct Signature {
    char text[field_count + 2];
};
constexpr Signature make_signature() {
    Signature s{};
    s.text[0] = '0';
    for (int i = 0; i < field_count; ++i) s.text[i + 1] = fields[i].kind == Kind::name ? 's' : 'i';
    return s;
}
inline constexpr Signature signature = make_signature();

}  // namespace velvane_settings
