// SPDX-License-Identifier: GPL-2.0-or-later
// The in-memory dialog engine on its own, with test procedures: the
// behaviour of the real controls that the settings dialog depends on.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/win32/dialog_layer.h"
#include "tests/plugin/dialog_recorder.h"

namespace {

using dialog_test::Recorder;

// What a test procedure saw, in order: "command ID CODE", "notify ID CODE",
// "init", "scroll".
struct Probe {
    // Grows across runs within one test until take() empties it.
    std::vector<std::string> log;
    std::function<void(HWND)> on_init;
    // The hooks run after their message is logged, so anything they cause is logged after it.
    std::function<void(HWND, int id, int code)> on_command;
    std::function<void(HWND, int id, UINT code)> on_notify;
    // Set to false to imitate a dialog that ignores Esc and Cancel.
    bool end_on_cancel = true;

    // Returns the log so far and leaves it empty, which lets a test isolate the messages of a
    // single call.
    std::vector<std::string> take() { return std::exchange(log, {}); }
};
// A dialog procedure has a fixed signature with no room for test state, so it reaches the current
// Probe through this pointer. The fixture sets it before each test body and clears it afterwards.
Probe* probe = nullptr;

INT_PTR CALLBACK probe_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_INITDIALOG:
        probe->log.push_back("init");
        if (probe->on_init) probe->on_init(dialog);
        return 1;
    case WM_COMMAND: {
        const int id = LOWORD(wparam), code = HIWORD(wparam);
        probe->log.push_back("command " + std::to_string(id) + " " + std::to_string(code));
        if (probe->on_command) probe->on_command(dialog, id, code);
        if (id == IDOK) EndDialog(dialog, 10);
        if (id == IDCANCEL && probe->end_on_cancel) EndDialog(dialog, 11);
        return 1;
    }
    case WM_NOTIFY: {
        const auto* h = reinterpret_cast<const NMHDR*>(lparam);
        EXPECT_EQ(h->idFrom, wparam);
        EXPECT_EQ(GetDlgItem(dialog, int(wparam)), h->hwndFrom);
        probe->log.push_back("notify " + std::to_string(wparam) + " " +
                             std::to_string(int(h->code)));
        if (probe->on_notify) probe->on_notify(dialog, int(wparam), h->code);
        return 0;
    }
    case WM_HSCROLL:
    case WM_VSCROLL: probe->log.push_back("scroll"); return 0;
    default: return 0;
    }
}

// Its address serves as a module handle that is not null; the value is not used.
int module_tag = 0;
HINSTANCE module_handle() { return reinterpret_cast<HINSTANCE>(&module_tag); }

// Googletest builds a new fixture for every test, so hooks and log start out empty. Several runs
// inside one test share them.
class Engine : public ::testing::Test {
protected:
    Probe p;
    void SetUp() override { probe = &p; }
    void TearDown() override { probe = nullptr; }

    // Opens dialog 9 and returns what the procedure gave to EndDialog, or -1. The owner window
    // argument carries the address of the scripted desktop. The call is modal, so a Recorder on
    // the caller's stack lives long enough.
    INT_PTR run(Recorder& user) {
        return DialogBoxParamA(module_handle(), MAKEINTRESOURCEA(9),
                               reinterpret_cast<HWND>(&user.desktop), probe_proc, 0);
    }
    // Keeps the entries that start with the prefix, in their order. rfind with position 0 tests
    // the start of the string alone.
    static std::vector<std::string> only(const std::vector<std::string>& log, const char* prefix) {
        std::vector<std::string> out;
        for (const std::string& s : log)
            if (s.rfind(prefix, 0) == 0) out.push_back(s);
        return out;
    }
};

const std::string en_update = std::to_string(EN_UPDATE), en_change = std::to_string(EN_CHANGE);
const std::string custom_draw = std::to_string(int(NM_CUSTOMDRAW));

TEST_F(Engine, SettingTextNotifiesSynchronouslyAndNests) {
    std::vector<std::string> during;
    p.on_command = [](HWND d, int id, int code) {
        // An update of 1010 rewrites 1019 from inside the notification.
        if (id == 1010 && code == EN_UPDATE) SetDlgItemTextA(d, 1019, "7");
    };
    p.on_init = [&](HWND d) {
        p.take();
        SetDlgItemTextA(d, 1010, "42");
        during = p.take();
        SetDlgItemInt(d, 1014, 5, FALSE);
        const auto again = p.take();
        EXPECT_EQ(again, (std::vector<std::string>{"command 1014 " + en_update,
                                                   "command 1014 " + en_change}));
    };
    Recorder user("");
    EXPECT_EQ(run(user), 11);
    EXPECT_EQ(during,
              (std::vector<std::string>{"command 1010 " + en_update, "command 1019 " + en_update,
                                        "command 1019 " + en_change, "command 1010 " + en_change}));
    // Setting the text puts the caret at the start.
    const auto* edit = user.at(0)->find(1019);
    EXPECT_EQ(edit->text, "7");
    EXPECT_EQ(edit->selection_start, 0);
    EXPECT_EQ(edit->selection_end, 0);
}

TEST_F(Engine, TrackbarNotifiesWhenItPaintsNotWhenItMoves) {
    struct Case {
        int from, to;
        bool paints;  // the thumb moved, so the trackbar repaints
        int position;
    };
    const Case cases[] = {{40, 70, true, 70},
                          {40, 40, false, 40},
                          {40, 300, true, 100},
                          {40, -3, true, 0},
                          {0, -3, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        std::vector<std::string> during_call;
        p.on_init = [&](HWND d) { SendMessageA(GetDlgItem(d, 1015), TBM_SETPOS, TRUE, c.from); };
        p.on_command = [&](HWND d, int id, int) {
            if (id != 1031) return;
            p.take();
            SendMessageA(GetDlgItem(d, 1015), TBM_SETPOS, TRUE, c.to);
            during_call = p.take();
        };
        Recorder user("click 1031; click 2");
        EXPECT_EQ(run(user), 11);
        EXPECT_TRUE(during_call.empty());
        // What followed the click's own command was the idle paint.
        const auto after_click = only(p.log, "notify");
        EXPECT_EQ(after_click, c.paints ? std::vector<std::string>{"notify 1015 " + custom_draw}
                                        : std::vector<std::string>{});
        EXPECT_EQ(user.at(1)->find(1015)->position, c.position);
        EXPECT_EQ(user.at(1)->find(1015)->needs_paint, 0);
        p.take();
    }
}

TEST_F(Engine, FirstPaintNotifiesEachTrackbarOnce) {
    Recorder user("");
    run(user);
    // Both trackbars start out unpainted and are painted in control order, 1015 before 1018.
    EXPECT_EQ(only(p.log, "notify"), (std::vector<std::string>{"notify 1015 " + custom_draw,
                                                               "notify 1018 " + custom_draw}));
}

TEST_F(Engine, UserTypingRespectsDigitsOnly) {
    struct Case {
        const char* script;
        int id;
        const char* text;
        int updates;  // EN_UPDATE notifications: one per accepted keystroke
    };
    // Focusing 1010 selects its "100", so the first accepted digit replaces it. In the first case
    // a, -, b, the space and x are refused, which leaves "12" and two updates. Clearing an edit
    // that is already empty sends no second update.
    const Case cases[] = {
        {"type 1010 a1-b2 x", 1010, "12", 2},
        {"type 1014 a1-b2", 1014, "a1-b2", 5},
        {"set 1010 -7", 1010, "-7", 1},  // a program may set any text
        {"type 1012 abc", 1012, "", 0},  // disabled: no keystrokes reach it
        {"clear 1010; clear 1010", 1010, "", 1},
        {"type 1010 12; type 1010 34", 1010, "1234", 4},  // the caret stays at the end
    };
    p.on_init = [&](HWND d) {
        SetDlgItemTextA(d, 1010, "100");
        // Removes the update caused by "100" and whatever the previous case logged, so the counts
        // below belong to this script.
        p.take();
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        Recorder user(c.script);
        run(user);
        // The last step is the Esc that closes the dialog, and it leaves the texts as they were.
        EXPECT_EQ(user.at(-1)->find(c.id)->text, c.text);
        EXPECT_EQ(only(p.log, ("command " + std::to_string(c.id) + " " + en_update).c_str()).size(),
                  std::size_t(c.updates));
    }
}

TEST_F(Engine, RadioButtonsOfAGroupExcludeEachOther) {
    p.on_init = [](HWND d) {
        CheckDlgButton(d, 1031, BST_CHECKED);  // a check box inside the radio group
        // Clears the radio buttons from 1005 to 1009 except the one named last. The box 1031 lies
        // outside that range and keeps its check.
        CheckRadioButton(d, 1005, 1009, 1008);
        EXPECT_EQ(IsDlgButtonChecked(d, 1008), BST_CHECKED);
        EXPECT_EQ(IsDlgButtonChecked(d, 1031), BST_CHECKED);
        CheckRadioButton(d, 1005, 1009, 1009);
        EXPECT_EQ(IsDlgButtonChecked(d, 1008), BST_UNCHECKED);
        CheckDlgButton(d, 1007, BST_CHECKED);  // by program: no exclusion
    };
    Recorder user("click 1005; click 1005; click 1031");
    run(user);
    // Step 0 is the state on_init left behind; step k follows the k-th click.
    auto checked = [&](int step, int id) { return user.at(step)->find(id)->checked; };
    // Both 1007 and 1009 are checked at this point, because CheckDlgButton does not clear the rest
    // of the group.
    EXPECT_EQ(checked(0, 1007), 1);
    EXPECT_EQ(checked(0, 1009), 1);
    // A user's click does exclude: it clears the whole group, including the button checked by
    // program.
    for (int id : {1007, 1008, 1009}) EXPECT_EQ(checked(1, id), 0) << id;
    EXPECT_EQ(checked(2, 1005), 1);  // clicking a checked radio button keeps it
    EXPECT_EQ(checked(2, 1031), 1);
    // on_init had checked the box, so one click unchecks it, and the radio group is not affected.
    EXPECT_EQ(checked(3, 1031), 0);
    EXPECT_EQ(checked(3, 1005), 1);
}

TEST_F(Engine, UpDownWritesItsBuddyWithinRange) {
    p.on_init = [](HWND d) {
        // UDM_SETRANGE32 takes the lower bound in wparam and the upper one in lparam.
        SendMessageA(GetDlgItem(d, 1016), UDM_SETRANGE32, 0, 100);
        SendMessageA(GetDlgItem(d, 1020), UDM_SETRANGE32, 0, 100);
        SetDlgItemTextA(d, 1010, "99");
        SetDlgItemTextA(d, 1019, "1");
    };
    // 1010 goes from 99 to 100 and stays there on the second up, while 1019 goes from 1 to 0 and
    // stays there on the second down. The last arrow starts from the text set just before it, 40,
    // and gives 39, so a step follows the edit's present text.
    Recorder user("up 1016; up 1016; down 1020; down 1020; set 1010 40; down 1016");
    run(user);
    // The dialog procedure never pairs them; each up-down already has its edit as buddy when the
    // dialog opens.
    EXPECT_EQ(user.at(0)->find(1016)->buddy_id, 1010);
    EXPECT_EQ(user.at(0)->find(1020)->buddy_id, 1019);
    const char* expected[][2] = {{"100", "1"}, {"100", "1"}, {"100", "0"},
                                 {"100", "0"}, {"40", "0"},  {"39", "0"}};
    for (int step = 1; step <= 6; ++step) {
        EXPECT_EQ(user.at(step)->find(1010)->text, expected[step - 1][0]) << step;
        EXPECT_EQ(user.at(step)->find(1019)->text, expected[step - 1][1]) << step;
    }
    // Each arrow tells the dialog first; a step that moves ends in scrolls.
    EXPECT_EQ(only(p.log, ("notify 1016 " + std::to_string(int(UDN_DELTAPOS))).c_str()).size(), 3u);
}

TEST_F(Engine, NumbersAndTextsReadBack) {
    struct Case {
        const char* text;
        UINT unsigned_value;
        BOOL unsigned_ok;
        UINT signed_value;
        BOOL signed_ok;
    };
    // Leading spaces are skipped and reading stops at the first character that is not a digit. A
    // number outside the requested type fails with value 0: 4294967295 fits unsigned but not
    // signed, and 4294967296 fits neither. A minus sign is accepted in the signed reading alone.
    const Case cases[] = {
        {"", 0, FALSE, 0, FALSE},
        {"abc", 0, FALSE, 0, FALSE},
        {"42", 42, TRUE, 42, TRUE},
        {"  7", 7, TRUE, 7, TRUE},
        {"12ab", 12, TRUE, 12, TRUE},
        {"-5", 0, FALSE, UINT(-5), TRUE},
        {"4294967295", 4294967295u, TRUE, 0, FALSE},
        {"4294967296", 0, FALSE, 0, FALSE},
        {"2147483648", 2147483648u, TRUE, 0, FALSE},
        {"-2147483648", 0, FALSE, 0x80000000u, TRUE},
    };
    p.on_init = [&](HWND d) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.text);
            SetDlgItemTextA(d, 1014, c.text);
            // 2 is neither TRUE nor FALSE, so a call that left the flag alone would fail the
            // comparison.
            BOOL ok = 2;
            EXPECT_EQ(GetDlgItemInt(d, 1014, &ok, FALSE), c.unsigned_value);
            EXPECT_EQ(ok, c.unsigned_ok);
            EXPECT_EQ(GetDlgItemInt(d, 1014, &ok, TRUE), c.signed_value);
            EXPECT_EQ(ok, c.signed_ok);
        }
        char buffer[64];
        // The same bits read as unsigned are 4294967296 - 5 = 4294967291; the last argument
        // decides which text appears.
        SetDlgItemInt(d, 1014, UINT(-5), FALSE);
        GetDlgItemTextA(d, 1014, buffer, sizeof buffer);
        EXPECT_STREQ(buffer, "4294967291");
        SetDlgItemInt(d, 1014, UINT(-5), TRUE);
        GetDlgItemTextA(d, 1014, buffer, sizeof buffer);
        EXPECT_STREQ(buffer, "-5");

        // Bounded by the buffer: at most size - 1 characters and the terminator.
        const std::string sixty(60, 'n');
        SetDlgItemTextA(d, 1014, sixty.c_str());
        std::memset(buffer, '#', sizeof buffer);
        // The count leaves out the terminator: 49 characters fill indexes 0 to 48, the null goes
        // to 49, and index 50 keeps its '#'.
        EXPECT_EQ(GetDlgItemTextA(d, 1014, buffer, 50), 49u);
        EXPECT_EQ(std::string(buffer), std::string(49, 'n'));
        EXPECT_EQ(buffer[50], '#');
        // A size of 1 has room for the terminator alone.
        EXPECT_EQ(GetDlgItemTextA(d, 1014, buffer, 1), 0u);
        EXPECT_EQ(buffer[0], '\0');
        buffer[0] = '#';
        // A size of 0 has no room even for that, so the buffer must stay untouched.
        EXPECT_EQ(GetDlgItemTextA(d, 1014, buffer, 0), 0u);
        EXPECT_EQ(buffer[0], '#');

        // A pointer needs the pointer-wide slot; the LONG one keeps 32 bits.
        const auto address = LONG_PTR(0x123456789aLL);
        SetWindowLongPtrA(d, DWLP_USER, address);
        EXPECT_EQ(GetWindowLongPtrA(d, DWLP_USER), address);
        SetWindowLongA(d, DWL_USER, LONG(0x9a));
        EXPECT_EQ(GetWindowLongA(d, DWL_USER), LONG(0x9a));
        // Where pointers are wider than LONG, the LONG write must have changed what the
        // pointer-wide read returns.
        if (sizeof(LONG_PTR) > sizeof(LONG)) {
            EXPECT_NE(GetWindowLongPtrA(d, DWLP_USER), address);
        }
    };
    Recorder user("");
    run(user);
    EXPECT_EQ(p.log.front(), "init");
}

TEST_F(Engine, OpensOnlyTheModulesDialog) {
    Recorder user("click 1");
    // Each refusal differs in one respect from the call that works: no module, another dialog
    // number, and a name instead of a number.
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(9), reinterpret_cast<HWND>(&user.desktop),
                              probe_proc, 0),
              -1);
    EXPECT_EQ(DialogBoxParamA(module_handle(), MAKEINTRESOURCEA(10),
                              reinterpret_cast<HWND>(&user.desktop), probe_proc, 0),
              -1);
    EXPECT_EQ(DialogBoxParamA(module_handle(), "DIALOG9", nullptr, probe_proc, 0), -1);
    // A refused dialog neither calls the procedure nor takes a snapshot.
    EXPECT_TRUE(p.log.empty());
    EXPECT_TRUE(user.steps.empty());
    // The refusals used up none of the script, so the same Recorder still clicks OK.
    EXPECT_EQ(run(user), 10);
}

TEST_F(Engine, UserClosesWithEscWhenTheScriptRunsOut) {
    struct Case {
        const char* script;
        bool end_on_cancel;
        INT_PTR result;
        int last_step;
    };
    // The Esc that follows an exhausted script counts as a step of its own: no actions end at step
    // 1, one action at step 2. In the second case the scripted esc closes the dialog and the click
    // after it is not played. If Esc is ignored too, the engine gives up with -1.
    const Case cases[] = {
        {"", true, 11, 1},
        {"click 1031; esc; click 1", true, 11, 2},
        {"click 1031", true, 11, 2},
        {"click 1031", false, -1, 2},  // a dialog that ignores Esc never closes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        p.end_on_cancel = c.end_on_cancel;
        Recorder user(c.script);
        EXPECT_EQ(run(user), c.result);
        EXPECT_EQ(user.at(-1)->step, c.last_step);
    }
    // No scripted user at all: Esc at once.
    p.end_on_cancel = true;
    p.take();
    EXPECT_EQ(DialogBoxParamA(module_handle(), MAKEINTRESOURCEA(9), nullptr, probe_proc, 0), 11);
    EXPECT_EQ(only(p.log, "command 2").size(), 1u);
}

TEST_F(Engine, DialogThatNeverSettlesIsCaughtAndStillCloses) {
    // Each paint moves the thumb again, so it needs painting again.
    p.on_notify = [](HWND d, int id, UINT code) {
        if (id != 1015 || code != NM_CUSTOMDRAW) return;
        HWND t = GetDlgItem(d, 1015);
        // Alternating between 10 and 20 makes sure that the thumb really moves, since setting the
        // same position would not ask for a paint.
        SendMessageA(t, TBM_SETPOS, TRUE, SendMessageA(t, TBM_GETPOS, 0, 0) == 10 ? 20 : 10);
    };
    Recorder painting("click 1");
    // The engine breaks the loop, counts it once in runaway, and still delivers the click on OK.
    EXPECT_EQ(run(painting), 10);
    EXPECT_EQ(painting.desktop.counters.runaway, 1);

    // Each update rewrites the text, which updates again.
    p.on_notify = nullptr;
    p.on_command = [](HWND d, int id, int code) {
        // Setting the text sends EN_UPDATE again from inside EN_UPDATE, so the calls nest without
        // end unless the engine cuts them off.
        if (id == 1014 && code == EN_UPDATE) SetDlgItemTextA(d, 1014, "again");
    };
    Recorder nesting("set 1014 x; click 1");
    EXPECT_EQ(run(nesting), 10);
    EXPECT_EQ(nesting.desktop.counters.runaway, 1);

    p.on_command = nullptr;
    // The same actions without the hooks must leave the counter at 0, which shows that ordinary
    // edits and moves do not trip it.
    Recorder calm("set 1014 x; move 1015 4; click 1");
    EXPECT_EQ(run(calm), 10);
    EXPECT_EQ(calm.desktop.counters.runaway, 0);
}

TEST_F(Engine, ControlsAsCreatedFromTheTemplate) {
    Recorder user("");
    run(user);
    const auto& s = *user.at(0);
    // Counts labels and shared ids as well, since the snapshot lists every control.
    ASSERT_EQ(s.controls.size(), 25u);
    // The first tab stop takes the focus when the procedure asks for it.
    EXPECT_EQ(s.focus_id, 1031);
    const auto* tb = s.find(1018);
    EXPECT_EQ(tb->kind, scripted::ControlKind::trackbar);
    // Nothing in the probe sets this range, so 0 to 100 is what the trackbar starts with.
    EXPECT_EQ(tb->range_min, 0);
    EXPECT_EQ(tb->range_max, 100);
    EXPECT_EQ(s.find(1011)->enabled, 0);
    EXPECT_EQ(s.find(1022)->kind, scripted::ControlKind::static_text);
    EXPECT_EQ(s.find(1020)->kind, scripted::ControlKind::updown);
    // Step 0 is recorded after the first paint, so even the trackbars have nothing pending.
    for (const auto& c : s.controls) EXPECT_EQ(c.needs_paint, 0) << c.id;
}

}  // namespace
