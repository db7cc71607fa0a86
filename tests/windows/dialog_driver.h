// SPDX-License-Identifier: GPL-2.0-or-later
// Drives the real settings dialog from a second thread, as a user would:
// the host thread sits in the module's config callback (DialogBoxParamA)
// while the driver finds the window by its caption, types, clicks, presses
// keys and checks what the controls show after each step.
#pragma once

#include <string>
#include <vector>

namespace dialog {

inline constexpr const char* caption = "Denoiser Properties";

enum class Act {
    type,   // keystrokes (WM_CHAR) into an edit; focusing it first selects its text
    clear,  // select the edit's text and press Delete
    set,    // the edit's text set by program (WM_SETTEXT)
    click,  // a mouse click on a button (BM_CLICK); a disabled one ignores it
    move,   // the trackbar moved to a position with the keyboard (Home, End, Page Down, Right)
    up,     // a mouse click on an up-down's upper arrow
    down,   // ... on its lower arrow
    esc,    // the Esc key, through the dialog's own message loop
};

struct Action {
    Act act;
    int id = 0;
    std::string text;
    int value = 0;
};

// Parses "type 1010 250; click 1; esc". False (and why) on an unknown action.
bool parse_actions(const std::string& script, std::vector<Action>& actions, std::string& why);

enum class Expect { text, checked, position, enabled };

// At step 0 (as opened) or k (after the k-th action); step -1 is the state
// just before the action that closed the dialog.
struct Check {
    int step;
    int id;
    Expect what;
    int value;
    std::string text;
};

struct Layout {
    int id;
    const char* window_class;
    int x, y, w, h;  // dialog units
};

struct Run {
    std::vector<Action> actions;
    std::vector<Check> checks;
    std::vector<Layout> layout;  // checked as opened, when given
    bool screenshot = false;     // hand the fresh dialog to the screenshot script first
    std::vector<std::string> failures;
};

// Calls open(context) on this thread (it must run the modal dialog and
// return its result) while a driver thread plays run. When the actions end
// with the dialog still open the user presses Esc. A dialog still open after
// timeout_ms ends the process: a stuck dialog must fail, not hang.
int drive(Run& run, int (*open)(void*), void* context, unsigned timeout_ms);

}  // namespace dialog
