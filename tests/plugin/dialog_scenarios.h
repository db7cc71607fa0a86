// SPDX-License-Identifier: GPL-2.0-or-later
// Scripted runs of the settings dialog and what the user sees and the
// record holds afterwards. Data only: the in-memory dialog engine runs this
// table, and a host on Windows can run it against the real controls.
//
// Actions (separated by ';'): "type ID TEXT" keystrokes into an edit (focusing
// it selects its text), "clear ID", "set ID TEXT" (text set by program),
// "click ID", "move ID POS" (drag a trackbar), "up ID"/"down ID" (up-down
// arrows), "esc". The dialog paints between actions and keystrokes.
#pragma once

#include <cstddef>

namespace dialog_scenarios {

// Chooses the field of ControlCheck that counts: text is compared with `text`, the other three
// with `value`.
enum class Expect { text, checked, position, enabled };

// At `step` (0: as opened; k: after the k-th action; -1: the last step, the
// one that closed the dialog), control `id` shows `text` or has `value`.
struct ControlCheck {
    int step;
    int id;
    Expect what;
    // Position, or 1 and 0 for checked and enabled; text checks leave it at 0.
    int value;
    // Null for everything but text checks. An empty string is a real expectation, namely an empty
    // edit.
    const char* text;
};

struct Scenario {
    const char* name;
    const char* config;  // Config line run on a new instance first, or nullptr
    const char* actions;
    int result;            // what the dialog returns
    const char* settings;  // settings text afterwards; nullptr: every byte of the record unchanged
    int show_denoised;     // afterwards; -1 when settings is nullptr
    // Null with a count of 0 when a scenario checks just the result and the settings.
    const ControlCheck* checks;
    std::size_t check_count;
};

inline constexpr ControlCheck opens_with_defaults[] = {
    {0, 1005, Expect::checked, 0, nullptr},    {0, 1007, Expect::checked, 0, nullptr},
    {0, 1008, Expect::checked, 0, nullptr},    {0, 1009, Expect::checked, 1, nullptr},
    {0, 1031, Expect::checked, 0, nullptr},    {0, 1010, Expect::text, 0, "100"},
    {0, 1015, Expect::position, 100, nullptr}, {0, 1019, Expect::text, 0, "100"},
    {0, 1018, Expect::position, 100, nullptr}, {0, 1011, Expect::checked, 0, nullptr},
    {0, 1011, Expect::enabled, 0, nullptr},    {0, 1012, Expect::enabled, 0, nullptr},
    {0, 1012, Expect::text, 0, "Velvane.txt"}, {0, 1032, Expect::checked, 0, nullptr},
    {0, 1013, Expect::checked, 0, nullptr},    {0, 1014, Expect::text, 0, "Velvane.mvd"},
    {0, 1017, Expect::checked, 0, nullptr},
};

// The third digit makes 250, which is over the limit, so the dialog rewrites the edit to 100 and
// moves the trackbar with it.
inline constexpr ControlCheck quality_above_range[] = {
    {0, 1010, Expect::text, 0, "40"},
    {0, 1015, Expect::position, 40, nullptr},
    {1, 1010, Expect::text, 0, "100"},
    {1, 1015, Expect::position, 100, nullptr},
};

// The empty edit stays empty and is not filled with "0", yet the trackbar drops to 0 and OK stores
// 0.
inline constexpr ControlCheck strength_cleared[] = {
    {0, 1018, Expect::position, 70, nullptr},
    {1, 1018, Expect::position, 0, nullptr},
    {1, 1019, Expect::text, 0, ""},
};

// Shared by two scenarios that open with -5. The dialog shows 0 in both; OK stores that 0, while
// Cancel leaves -5 in the record, so opening alone must not write back.
inline constexpr ControlCheck negative_strength[] = {
    {0, 1019, Expect::text, 0, "0"},
    {0, 1018, Expect::position, 0, nullptr},
};

// The seventh and eighth fields are both 1, but radio buttons can show just one choice, and 1007
// wins. OK then stores what is shown: the seventh field becomes 0 and the eighth stays 1.
inline constexpr ControlCheck both_compensated[] = {
    {0, 1007, Expect::checked, 1, nullptr},
    {0, 1008, Expect::checked, 0, nullptr},
    {0, 1009, Expect::checked, 0, nullptr},
    {0, 1005, Expect::checked, 0, nullptr},
};

// The edit takes all 60 characters, and the cut happens on OK, where the first 49 are stored.
inline constexpr ControlCheck long_name[] = {
    {1, 1014, Expect::text, 0, "abcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghij"},
};

inline constexpr ControlCheck trackbars_moved[] = {
    {1, 1010, Expect::text, 0, "37"},  {1, 1015, Expect::position, 37, nullptr},
    {2, 1019, Expect::text, 0, "0"},   {3, 1015, Expect::position, 100, nullptr},
    {3, 1010, Expect::text, 0, "100"},
};

inline constexpr ControlCheck typed_digit_by_digit[] = {
    {2, 1019, Expect::text, 0, "2"},           {2, 1018, Expect::position, 2, nullptr},
    {3, 1019, Expect::text, 0, "25"},          {3, 1018, Expect::position, 25, nullptr},
    {4, 1010, Expect::text, 0, "9"},           {5, 1010, Expect::text, 0, "100"},
    {5, 1015, Expect::position, 100, nullptr},
};

inline constexpr ControlCheck arrows_step[] = {
    {2, 1010, Expect::text, 0, "98"},        {2, 1015, Expect::position, 98, nullptr},
    {3, 1019, Expect::text, 0, "100"},       {5, 1019, Expect::text, 0, "0"},
    {5, 1018, Expect::position, 0, nullptr}, {6, 1019, Expect::text, 0, "0"},
};

inline constexpr ControlCheck radio_and_boxes[] = {
    {1, 1005, Expect::checked, 1, nullptr}, {1, 1009, Expect::checked, 0, nullptr},
    {2, 1008, Expect::checked, 1, nullptr}, {2, 1005, Expect::checked, 0, nullptr},
    {3, 1005, Expect::checked, 1, nullptr}, {3, 1008, Expect::checked, 0, nullptr},
};

// Both controls are disabled even though logging is on in the config, so clicks and keystrokes do
// not reach them, and OK stores the same log settings.
inline constexpr ControlCheck log_controls_locked[] = {
    {0, 1011, Expect::checked, 1, nullptr},
    {0, 1012, Expect::text, 0, "run.txt"},
    {2, 1011, Expect::checked, 1, nullptr},
    {3, 1012, Expect::text, 0, "run.txt"},
};

// The config asks for 300, and its low byte is 300 - 256 = 44. That is what the dialog shows and
// what OK writes, in contrast to typing, where a number above the range becomes 100.
inline constexpr ControlCheck quality_from_config[] = {
    {0, 1010, Expect::text, 0, "44"},
    {0, 1015, Expect::position, 44, nullptr},
};

// The letters and the minus sign are dropped one by one, and the digits left over make 12, which
// also moves the trackbar.
inline constexpr ControlCheck digits_only[] = {
    {1, 1010, Expect::text, 0, "12"},
    {1, 1015, Expect::position, 12, nullptr},
};

// 1009 is the chosen button despite the 1 in the sixth field, so OK writes that field back as 0.
inline constexpr ControlCheck saved_show_source[] = {
    {0, 1009, Expect::checked, 1, nullptr},
    {0, 1005, Expect::checked, 0, nullptr},
};

// The config text doubles each backslash and escapes each quote; the edits show neither. The name
// set in step 1 goes the opposite way: its single backslashes and bare quotes come back escaped in
// the expected settings.
inline constexpr ControlCheck raw_paths[] = {
    {0, 1012, Expect::text, 0, R"(C:\logs\velvane.txt)"},
    {0, 1014, Expect::text, 0, R"(C:\Video\a "b".mvd)"},
    {1, 1014, Expect::text, 0, R"(D:\clips\"x".mvd)"},
};

// Supplies the last two members of a Scenario, the pointer and the count. It needs the array
// itself, because sizeof on a pointer would give a wrong count.
#define VELVANE_CHECKS(list) list, sizeof(list) / sizeof(list[0])

inline constexpr Scenario scenarios[] = {
    {"NewInstanceOpensWithDefaults", nullptr, "click 1", 0,
     "Config(100, 0, 0, 0, \"Velvane.txt\", 0, 0, 0, 0, \"Velvane.mvd\", 0, 100)", 1,
     VELVANE_CHECKS(opens_with_defaults)},
    {"QualityAboveRangeShowsHundred",
     "Config(40, 0, 0, 0, \"Velvane.txt\", 0, 0, 0, 0, \"Velvane.mvd\", 0, 100)",
     "type 1010 250; click 1", 0,
     "Config(100, 0, 0, 0, \"Velvane.txt\", 0, 0, 0, 0, \"Velvane.mvd\", 0, 100)", 1,
     VELVANE_CHECKS(quality_above_range)},
    {"ClearedStrengthIsZero",
     "Config(100, 0, 0, 0, \"Velvane.txt\", 0, 0, 0, 0, \"Velvane.mvd\", 0, 70)",
     "clear 1019; click 1", 0,
     "Config(100, 0, 0, 0, \"Velvane.txt\", 0, 0, 0, 0, \"Velvane.mvd\", 0, 0)", 1,
     VELVANE_CHECKS(strength_cleared)},
    {"NegativeStrengthOpensAsZeroAndOkStoresZero",
     "Config(100, 0, 0, 0, \"Velvane.txt\", 0, 0, 0, 0, \"Velvane.mvd\", 0, -5)", "click 1", 0,
     "Config(100, 0, 0, 0, \"Velvane.txt\", 0, 0, 0, 0, \"Velvane.mvd\", 0, 0)", 1,
     VELVANE_CHECKS(negative_strength)},
    {"NegativeStrengthSurvivesCancel",
     "Config(100, 0, 0, 0, \"Velvane.txt\", 0, 0, 0, 0, \"Velvane.mvd\", 0, -5)", "click 2", 1,
     nullptr, -1, VELVANE_CHECKS(negative_strength)},
    {"BothCompensatedOpensWithNext",
     "Config(100, 0, 0, 0, \"Velvane.txt\", 0, 1, 1, 0, \"Velvane.mvd\", 0, 100)", "click 1", 0,
     "Config(100, 0, 0, 0, \"Velvane.txt\", 0, 0, 1, 0, \"Velvane.mvd\", 0, 100)", 0,
     VELVANE_CHECKS(both_compensated)},
    {"LongVectorNameIsCut", nullptr,
     "type 1014 abcdefghijabcdefghijabcdefghijabcdefghijabcdefghijabcdefghij; click 1", 0,
     "Config(100, 0, 0, 0, \"Velvane.txt\", 0, 0, 0, 0, "
     "\"abcdefghijabcdefghijabcdefghijabcdefghijabcdefghi\", 0, 100)",
     1, VELVANE_CHECKS(long_name)},
    {"CancelAfterEditsChangesNothing",
     "Config(55, 1, 0, 0, \"a.txt\", 0, 1, 0, 0, \"b.mvd\", 0, -5)",
     "type 1010 7; clear 1019; click 1005; click 1031; click 1032; click 1013; set 1014 other.mvd; "
     "click 1017; move 1015 3; up 1020; down 1016; click 2",
     1, nullptr, -1, nullptr, 0},
    {"EscAfterEditsChangesNothing",
     "Config(300, 0, 1, 0, \"Velvane.txt\", 0, 0, 0, 1, \"Velvane.mvd\", 1, 250)",
     "type 1019 9; move 1018 60; click 1009; type 1014 x.mvd; esc", 1, nullptr, -1, nullptr, 0},
    {"ScriptWithoutCloseEndsWithEsc", nullptr, "type 1010 5", 1, nullptr, -1, nullptr, 0},
    {"MovingTrackbarsWritesTheEdits", nullptr,
     "move 1015 37; move 1018 -20; move 1015 400; move 1015 37; click 1", 0,
     "Config(37, 0, 0, 0, \"Velvane.txt\", 0, 0, 0, 0, \"Velvane.mvd\", 0, 0)", 1,
     VELVANE_CHECKS(trackbars_moved)},
    {"TypingDigitByDigitSettles", nullptr,
     "clear 1019; type 1019 2; type 1019 5; type 1010 9; type 1010 00; click 1", 0,
     "Config(100, 0, 0, 0, \"Velvane.txt\", 0, 0, 0, 0, \"Velvane.mvd\", 0, 25)", 1,
     VELVANE_CHECKS(typed_digit_by_digit)},
    {"ArrowsStepWithinRange", nullptr,
     "down 1016; down 1016; up 1020; set 1019 1; down 1020; down 1020; click 1", 0,
     "Config(98, 0, 0, 0, \"Velvane.txt\", 0, 0, 0, 0, \"Velvane.mvd\", 0, 0)", 1,
     VELVANE_CHECKS(arrows_step)},
    {"RadioButtonsAndCheckBoxes", nullptr,
     "click 1005; click 1008; click 1005; click 1031; click 1032; click 1013; click 1017; click 1",
     0, "Config(100, 1, 1, 0, \"Velvane.txt\", 1, 0, 0, 1, \"Velvane.mvd\", 1, 100)", 0,
     VELVANE_CHECKS(radio_and_boxes)},
    {"LogControlsCannotBeChanged",
     "Config(100, 0, 0, 1, \"run.txt\", 0, 0, 0, 0, \"Velvane.mvd\", 0, 100)",
     "click 1011; click 1011; type 1012 x; click 1", 0,
     "Config(100, 0, 0, 1, \"run.txt\", 0, 0, 0, 0, \"Velvane.mvd\", 0, 100)", 1,
     VELVANE_CHECKS(log_controls_locked)},
    {"QualityFromConfigKeepsLowByte",
     "Config(300, 0, 0, 0, \"Velvane.txt\", 0, 0, 0, 0, \"Velvane.mvd\", 0, 100)", "click 1", 0,
     "Config(44, 0, 0, 0, \"Velvane.txt\", 0, 0, 0, 0, \"Velvane.mvd\", 0, 100)", 1,
     VELVANE_CHECKS(quality_from_config)},
    // show_source is not consulted when the dialog opens: init left show_denoised on.
    {"SavedShowSourceOpensWithDenoised",
     "Config(100, 0, 0, 0, \"Velvane.txt\", 1, 0, 0, 0, \"Velvane.mvd\", 0, 100)", "click 1", 0,
     "Config(100, 0, 0, 0, \"Velvane.txt\", 0, 0, 0, 0, \"Velvane.mvd\", 0, 100)", 1,
     VELVANE_CHECKS(saved_show_source)},
    {"DigitsOnlyEditRefusesLetters", nullptr, "type 1010 a1-b2; click 1", 0,
     "Config(12, 0, 0, 0, \"Velvane.txt\", 0, 0, 0, 0, \"Velvane.mvd\", 0, 100)", 1,
     VELVANE_CHECKS(digits_only)},
    // The edits show the stored names, not their escaped settings text.
    {"PathsShowAndStoreRaw",
     R"(Config(100, 0, 0, 1, "C:\\logs\\velvane.txt", 0, 0, 0, 1, "C:\\Video\\a \"b\".mvd", 0, 100))",
     R"(set 1014 D:\clips\"x".mvd; click 1)", 0,
     R"(Config(100, 0, 0, 1, "C:\\logs\\velvane.txt", 0, 0, 0, 1, "D:\\clips\\\"x\".mvd", 0, 100))",
     1, VELVANE_CHECKS(raw_paths)},
};

#undef VELVANE_CHECKS

}  // namespace dialog_scenarios
