/*
 * Compares a settings call with the ranges and lengths the dialog allows and returns the
 * differences as text for the user. A constant table gives each argument position its display name
 * and its kind, and one loop walks that table beside the call's arguments, choosing the test by
 * kind. Nothing is changed or refused here: the call is only read.
 */
#include "host/settings_check.h"

namespace host {
namespace {

// Config's twelve arguments, by the names the README and the dialog use.
enum class Kind { quality, flag, name, strength };
struct Field {
    const char* name;
    Kind kind;
};
// The order is the argument order: entry k describes argument k, so a moved or added argument must
// change here and in the kinds list below together.
constexpr Field fields[12] = {
    {"quality", Kind::quality},         {"half-pixel", Kind::flag},
    {"draw nothing", Kind::flag},       {"write log", Kind::flag},
    {"log file", Kind::name},           {"show source", Kind::flag},
    {"show compensated", Kind::flag},   {"show compensated from next", Kind::flag},
    {"use vector file", Kind::flag},    {"vector file", Kind::name},
    {"read vectors", Kind::flag},       {"strength", Kind::strength},
};

constexpr std::size_t kept_name_length = 49;

}  // namespace

std::vector<std::string> config_warnings(const ScriptCall& call) {
    std::vector<std::string> out;
    // The exact match of name and kinds lets the loop index arguments 0 to 11 without further
    // checks; positions 4 and 9 are the text ones.
    if (call.name != "Config" || call.kinds != std::vector<char>{'i', 'i', 'i', 'i', 's', 'i', 'i',
                                                                  'i', 'i', 's', 'i', 'i'})
        return out;
    for (std::size_t k = 0; k < 12; ++k) {
        const Field& f = fields[k];
        const long long v = call.integers[k];
        const std::string value = std::to_string(v);
        switch (f.kind) {
            case Kind::quality:
                // The message shows the low byte beside the value: 300 gives 300 & 255 = 44, and
                // -1 gives 255.
                if (v < 0 || v > 100)
                    out.push_back(std::string(f.name) + " " + value +
                                  " is outside the dialog's 0..100; Config keeps its low 8 bits, " +
                                  std::to_string(v & 255));
                break;
            case Kind::strength:
                if (v < 0 || v > 100)
                    out.push_back(std::string(f.name) + " " + value +
                                  " is outside the dialog's 0..100; Config takes it as it is");
                break;
            case Kind::flag:
                if (v != 0 && v != 1)
                    out.push_back(std::string(f.name) + " " + value +
                                  " is not 0 or 1; Config takes it as 1");
                break;
            case Kind::name: {
                const std::string& text = call.strings[k];
                // Exactly 49 characters pass; 50 draw a warning that quotes the first 49.
                if (text.size() > kept_name_length)
                    out.push_back(std::string(f.name) + " name has " + std::to_string(text.size()) +
                                  " characters; the settings keep 49, so the run uses \"" +
                                  text.substr(0, kept_name_length) + "\"");
                break;
            }
        }
    }
    return out;
}

}  // namespace host
