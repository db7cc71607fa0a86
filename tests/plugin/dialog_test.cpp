// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "host/module/plugin_host.h"
#include "platform/win32/dialog_template.h"
#include "plugin/denoise_state.h"
#include "plugin/dialog.h"
#include "tests/plugin/dialog_recorder.h"
#include "tests/plugin/dialog_scenarios.h"
#include "tests/support/module_paths.h"

namespace dialog_scenarios {
// Lives in the namespace of Scenario so that argument-dependent lookup finds it; otherwise gtest
// would print the raw bytes of the parameter in failure messages.
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }
}  // namespace dialog_scenarios

namespace {

using dialog_scenarios::Expect;
using dialog_scenarios::Scenario;
using dialog_test::Recorder;

// ---- Scenarios, played through a loaded module as a host would.

class DialogScenario : public ::testing::TestWithParam<Scenario> {};

TEST_P(DialogScenario, Plays) {
    const Scenario& sc = GetParam();
    host::PluginModule module(denoising_module);
    host::FilterInstance instance(module);
    if (sc.config) instance.apply_script(sc.config);
    const auto* record = static_cast<const unsigned char*>(instance.record());
    const std::vector<unsigned char> before(record, record + sizeof(DenoiseState));

    Recorder user(sc.actions);
    ASSERT_EQ(user.parse_error, "");
    EXPECT_EQ(instance.config(&user.desktop), sc.result);

    const scripted::Counters& n = user.desktop.counters;
    EXPECT_EQ(n.runaway, 0);
    // Every step settles in a few paints; a notification loop would not.
    EXPECT_LE(n.custom_draws, 4 * (n.actions_run + 2));
    ASSERT_FALSE(user.steps.empty());
    EXPECT_EQ(user.steps.front().step, 0);

    if (sc.settings) {
        EXPECT_EQ(instance.settings_text(), sc.settings);
        EXPECT_EQ(static_cast<const DenoiseState*>(instance.record())->settings.show_denoised,
                  sc.show_denoised);
    } else {
        EXPECT_EQ(std::memcmp(before.data(), record, before.size()), 0)
            << "the record changed: " << instance.settings_text();
    }

    for (std::size_t i = 0; i < sc.check_count; ++i) {
        const auto& check = sc.checks[i];
        const dialog_test::StepState* step = user.at(check.step);
        ASSERT_NE(step, nullptr) << "no step " << check.step;
        const dialog_test::ControlState* c = step->find(check.id);
        ASSERT_NE(c, nullptr) << "no control " << check.id;
        SCOPED_TRACE("step " + std::to_string(check.step) + ", control " +
                     std::to_string(check.id));
        switch (check.what) {
        case Expect::text: EXPECT_EQ(c->text, check.text); break;
        case Expect::checked: EXPECT_EQ(c->checked, check.value); break;
        case Expect::position: EXPECT_EQ(c->position, check.value); break;
        case Expect::enabled: EXPECT_EQ(c->enabled, check.value); break;
        }
    }
}

// The scenario name becomes part of the test name, so names in the table must be unique and made
// of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, DialogScenario, ::testing::ValuesIn(dialog_scenarios::scenarios),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Dialog, BothModulesOpenTheSameDialog) {
    for (const char* path : {denoising_module, tessfold_module}) {
        host::PluginModule module(path);
        host::FilterInstance instance(module);
        Recorder user("type 1010 42; click 1");
        EXPECT_EQ(instance.config(&user.desktop), 0) << path;
        EXPECT_EQ(static_cast<const DenoiseState*>(instance.record())->settings.me_quality, 42)
            << path;
        ASSERT_FALSE(user.steps.empty());
        EXPECT_EQ(user.steps.front().controls.size(), 25u) << path;
    }
}

// With a null desktop, config returns 1 and the record keeps its bytes. Settings are applied first
// so that a dialog which reset the record to defaults would be noticed.
TEST(Dialog, WithoutAScriptedUserTheDialogIsCancelled) {
    host::PluginModule module(tessfold_module);
    host::FilterInstance instance(module);
    instance.apply_script("Config(7, 1, 0, 0, \"a\", 0, 0, 0, 0, \"b\", 0, -1)");
    const auto* record = static_cast<const unsigned char*>(instance.record());
    const std::vector<unsigned char> before(record, record + sizeof(DenoiseState));
    EXPECT_EQ(instance.config(nullptr), 1);
    EXPECT_EQ(std::memcmp(before.data(), record, before.size()), 0);
}

// The in-process copy of the dialog: the same code the modules carry.
TEST(Dialog, FailsWithoutTheModuleInstance) {
    DenoiseState s{};
    s.settings.me_quality = 9;
    Recorder user("click 1");
    EXPECT_EQ(run_settings_dialog(nullptr, &user.desktop, &s), -1);
    EXPECT_TRUE(user.steps.empty());
    EXPECT_EQ(s.settings.me_quality, 9);
}

TEST(Dialog, SliderGuardIsClearWhenTheDialogCloses) {
    DenoiseState s{};
    s.settings.me_quality = 50;
    s.settings.denoise_strength = 50;
    int instance_tag = 0;
    Recorder user("type 1010 300; up 1020; move 1018 10; type 1019 77; click 1");
    EXPECT_EQ(run_settings_dialog(&instance_tag, &user.desktop, &s), 0);
    EXPECT_EQ(slider_guard, 0);
    EXPECT_EQ(s.settings.me_quality, 100);
    EXPECT_EQ(s.settings.denoise_strength, 77);
}

// ---- The template: the resource script against the dialog's layout.

struct ExpectedControl {
    // Controls that carry no identifier of their own, here the group boxes, have -1, so an id does
    // not identify a row; the position in the list does.
    int id;
    const char* class_name;
    std::string text;
    int x, y, width, height;
    DWORD style;  // beyond WS_CHILD | WS_VISIBLE
};

const DWORD updown_style = UDS_AUTOBUDDY | UDS_ALIGNRIGHT | UDS_SETBUDDYINT | UDS_ARROWKEYS |
                           UDS_HOTTRACK;
const DWORD number_edit = ES_NUMBER | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;

// Rows stand in template order, because they are compared by index and because that order sets the
// tab order and the radio grouping. WS_GROUP on 1005 opens the group that holds the four radio
// buttons, and the next WS_GROUP, on 1022, ends it.
const std::vector<ExpectedControl>& expected_controls() {
    static const std::vector<ExpectedControl> controls = {
        {-1, "Button", "Output", 7, 3, 185, 78, BS_GROUPBOX},
        {1005, "Button", "Show source", 22, 13, 57, 10, BS_AUTORADIOBUTTON | WS_GROUP},
        {1007, "Button", "Show frame compensated from next", 22, 25, 132, 10, BS_AUTORADIOBUTTON},
        {1008, "Button", "Show frame compensated from previous", 22, 37, 145, 10,
         BS_AUTORADIOBUTTON},
        {1009, "Button", "Show denoised frame", 22, 50, 85, 10, BS_AUTORADIOBUTTON},
        {1031, "Button", "Draw nothing (for speed test)", 12, 64, 111, 10,
         BS_AUTOCHECKBOX | WS_TABSTOP},
        {-1, "Button", "Motion Estimation Algorithm", 7, 83, 185, 61, BS_GROUPBOX},
        {1022, "Static", "Performance" + std::string(40, ' ') + "Quality", 10, 93, 173, 8,
         SS_LEFT | WS_GROUP},
        {1015, "msctls_trackbar32", "", 11, 101, 139, 19, TBS_AUTOTICKS | TBS_TOP},
        {1010, "Edit", "", 152, 105, 36, 14, number_edit},
        {1016, "msctls_updown32", "", 175, 107, 11, 10, updown_style},
        {-1, "Button", "Logging", 7, 193, 185, 63, BS_GROUPBOX},
        {1011, "Button", "Write log file:", 12, 204, 55, 10,
         BS_AUTOCHECKBOX | WS_DISABLED | WS_TABSTOP},
        {1012, "Edit", "", 76, 202, 112, 14, ES_AUTOHSCROLL | WS_BORDER | WS_DISABLED | WS_TABSTOP},
        {1, "Button", "OK", 37, 263, 50, 14, BS_PUSHBUTTON | WS_GROUP | WS_TABSTOP},
        {2, "Button", "Cancel", 108, 263, 50, 14, BS_PUSHBUTTON | WS_TABSTOP},
        {1032, "Button", "Half pixel accuracy", 13, 127, 76, 10, BS_AUTOCHECKBOX | WS_TABSTOP},
        {1013, "Button", "M. vectors file", 12, 222, 60, 10, BS_AUTOCHECKBOX | WS_TABSTOP},
        {1014, "Edit", "", 76, 219, 112, 14, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP},
        {1017, "Button", "Read vectors from file (write to it, if unchecked)", 12, 238, 168, 10,
         BS_AUTOCHECKBOX | WS_TABSTOP},
        {-1, "Button", "Denoising Algorithm", 7, 147, 185, 43, BS_GROUPBOX},
        {1023, "Static", "Softer" + std::string(49, ' ') + "Harder", 10, 158, 173, 8,
         SS_LEFT | WS_GROUP},
        {1018, "msctls_trackbar32", "", 8, 166, 139, 19, TBS_AUTOTICKS | TBS_TOP},
        {1019, "Edit", "", 149, 170, 36, 14, number_edit},
        {1020, "msctls_updown32", "", 174, 171, 11, 10, updown_style},
    };
    return controls;
}

// Window class names are not case-sensitive, so "BUTTON" matches "Button". Comparing the sizes
// first keeps b[i] in range, and the casts are needed because std::tolower is undefined for
// negative values.
bool same_class(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// A dialog as read from a template, whatever its source.
struct ReadDialog {
    std::string caption, font;
    DWORD style = 0;
    int x = 0, y = 0, width = 0, height = 0, font_size = 0;
    // Class names and texts in here are bare pointers. After parsing a resource they point into
    // the two vectors below, so a copied ReadDialog would still point into the one it was copied
    // from; filled from the engine's table, they point at the table's strings and the two vectors
    // stay empty.
    std::vector<win32_layer::ControlTemplate> controls;
    std::vector<std::string> texts, classes;  // own the strings of `controls`
};

// Shared by both template tests. A failed ASSERT in here returns from this function alone, and the
// calling test goes on.
void expect_settings_dialog(const ReadDialog& d) {
    EXPECT_EQ(d.caption, "Denoiser Properties");
    EXPECT_EQ(d.width, 199);
    EXPECT_EQ(d.height, 284);
    EXPECT_EQ(d.font, "MS Shell Dlg");
    EXPECT_EQ(d.font_size, 8);
    // WS_CAPTION consists of two bits, so the masked value is compared with the full mask; a
    // nonzero test would accept a window that has just one of them.
    EXPECT_EQ(d.style & (WS_POPUP | WS_CAPTION), WS_POPUP | WS_CAPTION);
    EXPECT_EQ(d.style & WS_SYSMENU, 0u) << "no system menu";
    EXPECT_EQ(d.style & WS_CHILD, 0u);
    const auto& expected = expected_controls();
    // Guards the loop, which indexes both lists by the same i.
    ASSERT_EQ(d.controls.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const ExpectedControl& e = expected[i];
        const win32_layer::ControlTemplate& c = d.controls[i];
        SCOPED_TRACE("control #" + std::to_string(i) + " (" + std::to_string(e.id) + ")");
        EXPECT_EQ(c.id, e.id);
        EXPECT_TRUE(same_class(c.class_name, e.class_name)) << c.class_name;
        EXPECT_EQ(std::string(c.text), e.text);
        EXPECT_EQ(c.x, e.x);
        EXPECT_EQ(c.y, e.y);
        EXPECT_EQ(c.width, e.width);
        EXPECT_EQ(c.height, e.height);
        // An exact comparison, so an extra style bit fails just as a missing one does.
        EXPECT_EQ(c.style, WS_CHILD | WS_VISIBLE | e.style);
        EXPECT_EQ(c.ex_style, 0u);
    }
}

TEST(DialogTemplate, TableMatchesTheLayout) {
    const win32_layer::DialogTemplate* t = win32_layer::find_dialog_template(9);
    ASSERT_NE(t, nullptr);
    ReadDialog d;
    d.caption = t->caption;
    d.font = t->font_name;
    d.font_size = t->font_size;
    d.style = t->style;
    d.x = t->x;
    d.y = t->y;
    d.width = t->width;
    d.height = t->height;
    // Copies the control entries but not their strings, which stay owned by the table.
    d.controls.assign(t->controls, t->controls + t->control_count);
    expect_settings_dialog(d);
    // The padding inside these captions sets the distance between the two words, so the lengths
    // are checked as numbers: 11 + 40 + 7 = 58 here, and 6 + 49 + 6 = 61 for the next.
    EXPECT_EQ(std::string(t->controls[7].text).size(), 58u);
    EXPECT_EQ(std::string(t->controls[21].text).size(), 61u);
    EXPECT_EQ(win32_layer::find_dialog_template(10), nullptr);
}

// ---- The compiled resource: what the Windows resource compiler makes of
// the script must be what the engine's table says.

std::string read_utf16(const std::vector<unsigned char>& b, std::size_t& at) {
    std::string s;
    // Reads little-endian 16-bit units up to a zero or the end of the data. Units outside ASCII
    // become '?', which is enough for texts expected to be plain ASCII.
    while (at + 1 < b.size()) {
        const unsigned v = b[at] | b[at + 1] << 8;
        // Advances before the zero test, so on return the offset is past the terminator, where the
        // next field begins.
        at += 2;
        if (v == 0) break;
        s += v < 0x80 ? char(v) : '?';
    }
    return s;
}

// Reading past the end gives 0 instead of touching memory outside the vector, so truncated data
// looks like empty fields and fails the later comparisons.
unsigned word_at(const std::vector<unsigned char>& b, std::size_t at) {
    return at + 1 < b.size() ? unsigned(b[at] | b[at + 1] << 8) : 0;
}
// Low word first: the bytes 12 34 56 78 give 0x78563412.
DWORD dword_at(const std::vector<unsigned char>& b, std::size_t at) {
    return DWORD(word_at(b, at)) | DWORD(word_at(b, at + 2)) << 16;
}

// A name or ordinal field: 0 none, 0xffff then an ordinal, or a string.
std::string read_name(const std::vector<unsigned char>& b, std::size_t& at, int& ordinal) {
    // Stays -1 unless an ordinal is found, which lets callers tell the three forms apart. The
    // offset moves by 2 for none, by 4 for an ordinal, and past the terminator for a string.
    ordinal = -1;
    const unsigned first = word_at(b, at);
    if (first == 0) {
        at += 2;
        return "";
    }
    if (first == 0xffff) {
        ordinal = int(word_at(b, at + 2));
        at += 4;
        return "";
    }
    return read_utf16(b, at);
}

// Rounds up to a multiple of four: 26 becomes 28, and 28 stays 28.
std::size_t align4(std::size_t at) { return (at + 3) & ~std::size_t(3); }

// Finds resource type 5 (dialog) named 9 in a .res file; returns its data.
std::vector<unsigned char> find_dialog_resource(const std::vector<unsigned char>& res) {
    // Walks the entries one by one. Each begins with its data size and header size, then type and
    // name, and the data follows the header; the next entry starts at the next multiple of four.
    // An entry with no data and a 32-byte header at 0 leads to offset 32.
    std::size_t at = 0;
    while (at + 32 <= res.size()) {
        const DWORD data_size = dword_at(res, at);
        const DWORD header_size = dword_at(res, at + 4);
        std::size_t p = at + 8;
        int type = -1, name = -1;
        read_name(res, p, type);
        read_name(res, p, name);
        const std::size_t data = at + header_size;
        // Rejects data that runs past the file before it is copied. The header test also keeps the
        // loop moving: two zero sizes would leave the offset where it is forever.
        if (data + data_size > res.size() || header_size < 32) break;
        if (type == 5 && name == 9)
            return std::vector<unsigned char>(res.begin() + std::ptrdiff_t(data),
                                              res.begin() + std::ptrdiff_t(data + data_size));
        at = align4(data + data_size);
    }
    return {};
}

ReadDialog parse_dialog_ex(const std::vector<unsigned char>& b) {
    ReadDialog d;
    EXPECT_EQ(word_at(b, 0), 1u);       // version
    EXPECT_EQ(word_at(b, 2), 0xffffu);  // extended template
    d.style = dword_at(b, 12);
    const unsigned count = word_at(b, 16);
    d.x = int(std::int16_t(word_at(b, 18)));
    d.y = int(std::int16_t(word_at(b, 20)));
    d.width = int(std::int16_t(word_at(b, 22)));
    d.height = int(std::int16_t(word_at(b, 24)));
    std::size_t at = 26;
    int ordinal;
    read_name(b, at, ordinal);  // menu
    read_name(b, at, ordinal);  // class
    d.caption = read_utf16(b, at);
    if (d.style & DS_SETFONT) {
        d.font_size = int(word_at(b, at));
        at += 6;  // size, weight, italic, charset
        d.font = read_utf16(b, at);
    }
    static const char* const predefined[] = {"Button",  "Edit",      "Static",
                                             "ListBox", "ScrollBar", "ComboBox"};
    d.texts.reserve(count);
    d.classes.reserve(count);
    for (unsigned i = 0; i < count && at < b.size(); ++i) {
        at = align4(at);
        win32_layer::ControlTemplate c{};
        c.ex_style = dword_at(b, at + 4);
        c.style = dword_at(b, at + 8);
        c.x = int(std::int16_t(word_at(b, at + 12)));
        c.y = int(std::int16_t(word_at(b, at + 14)));
        c.width = int(std::int16_t(word_at(b, at + 16)));
        c.height = int(std::int16_t(word_at(b, at + 18)));
        c.id = int(std::int32_t(dword_at(b, at + 20)));
        at += 24;
        std::string cls = read_name(b, at, ordinal);
        if (ordinal >= 0x80 && ordinal <= 0x85) cls = predefined[ordinal - 0x80];
        const std::string text = read_name(b, at, ordinal);
        at += 2 + word_at(b, at);  // creation data
        d.classes.push_back(cls);
        d.texts.push_back(text);
        d.controls.push_back(c);
    }
    for (std::size_t i = 0; i < d.controls.size(); ++i) {
        d.controls[i].class_name = d.classes[i].c_str();
        d.controls[i].text = d.texts[i].c_str();
    }
    return d;
}

TEST(DialogTemplate, ResourceCompilerAgreesWithTheTable) {
    const std::string windres = "x86_64-w64-mingw32-windres";
    // The cross compiler is optional: without it the test is reported as skipped, not failed.
    if (std::system(("command -v " + windres + " >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << windres << " is not installed";
    const std::string out = ::testing::TempDir() + "velvane_dialog_test.res";
    // Asks for the .res format explicitly, since find_dialog_resource walks that layout. The
    // quotes keep paths with spaces in one piece.
    const std::string cmd = windres + " -O res -i '" + std::string(source_dir) +
                            "/plugin/velvane.rc' -o '" + out + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream in(out, std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::vector<unsigned char> res((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
    std::remove(out.c_str());
    const std::vector<unsigned char> data = find_dialog_resource(res);
    ASSERT_FALSE(data.empty()) << "no dialog 9 in the compiled resource";
    const ReadDialog compiled = parse_dialog_ex(data);
    expect_settings_dialog(compiled);

    const win32_layer::DialogTemplate* t = win32_layer::find_dialog_template(9);
    ASSERT_NE(t, nullptr);
    // The full dialog style is compared here, since expect_settings_dialog looks at selected bits
    // of it.
    EXPECT_EQ(compiled.style, t->style);
    ASSERT_EQ(compiled.controls.size(), std::size_t(t->control_count));
    for (int i = 0; i < t->control_count; ++i) {
        EXPECT_EQ(compiled.controls[i].style, t->controls[i].style) << "control #" << i;
        EXPECT_EQ(std::string(compiled.controls[i].text), t->controls[i].text) << "control #" << i;
    }
}

}  // namespace
