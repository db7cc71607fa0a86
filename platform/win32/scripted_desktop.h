// SPDX-License-Identifier: GPL-2.0-or-later
// A scripted user for the in-memory dialog engine. A module exports only its
// two entry points, so a host that wants to drive the settings dialog hands
// this record over as the config callback's parent window: the engine in the
// module recognises the magic word, plays the actions one by one and reports
// every control after each of them.
//
// A null parent, or one without the magic word, gets no scripted user: the
// dialog opens and the user presses Esc at once. A non-null parent must point
// at readable memory (a record like this one, or a window of the engine).
//
// Plain records only: both sides are built by the same compiler, but they
// are separate modules and share no code beyond this header.
#pragma once

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace scripted {

inline constexpr std::uint32_t desktop_magic = 0x4b534544;  // "DESK"

enum class ActionKind : std::int32_t {
    type,    // keystrokes at the edit's caret; focusing the edit first selects its text
    clear,   // select the edit's text and delete it
    set,     // the edit's text set by program (SetDlgItemTextA), no keystrokes
    click,   // mouse click on a button (check box, radio button, push button)
    move,    // drag the trackbar's thumb to a position
    up,      // click the up-down's up arrow
    down,    // click the up-down's down arrow
    escape,  // the Esc key
};

struct Action {
    ActionKind kind;
    std::int32_t control;  // control id; unused for escape
    std::int32_t value;    // position for move
    const char* text;      // for type and set
};

enum class ControlKind : std::int32_t { button, edit, static_text, trackbar, updown, other };

// One control as the user would see it. Pointers are valid during the call.
struct ControlView {
    std::int32_t id;
    ControlKind kind;
    const char* class_name;
    std::uint32_t style;  // current style, WS_DISABLED included
    std::int32_t enabled;
    std::int32_t checked;  // buttons: BST_CHECKED or BST_UNCHECKED
    const char* text;
    std::int32_t selection_start, selection_end;       // edits
    std::int32_t position, range_min, range_max;       // trackbars and up-downs
    std::int32_t line_size, page_size, tic_frequency;  // trackbars
    std::int32_t buddy_id;                             // up-downs: id of the buddy, 0 without one
    std::int32_t needs_paint;
};

// step 0: the dialog as it opened; step k: after the k-th action. When the
// actions run out before the dialog ends, the user presses Esc: that is step
// action_count + 1.
struct Snapshot {
    std::int32_t step;
    std::int32_t focus_id;  // 0: no control has the focus
    std::int32_t control_count;
    const ControlView* controls;  // template order
};

// Figures the engine fills in, for checks that the dialog settles.
struct Counters {
    std::int64_t messages;         // messages sent to the dialog procedure
    std::int64_t paints;           // control paints
    std::int64_t custom_draws;     // NM_CUSTOMDRAW notifications sent to the dialog
    std::int32_t deepest_nesting;  // deepest nesting of messages to the procedure
    // Set when the dialog did not settle: painting kept invalidating
    // controls, or messages nested without end. The engine then stops
    // painting (or sending) and goes on with the next action.
    std::int32_t runaway;
    std::int32_t actions_run;
};

struct Desktop {
    std::uint32_t magic = desktop_magic;
    const Action* actions = nullptr;
    std::int32_t action_count = 0;
    void (*observe)(void* context, const Snapshot& snapshot) = nullptr;
    void* context = nullptr;
    Counters counters{};  // written by the engine
};

// Parses "set 1010 250; click 1": actions separated by ';', each a verb, a
// control id, and for type/set the rest as text (spaces around it trimmed),
// for move a position. Verbs: type, clear, set, click, move, up, down, esc.
// Texts live in `texts`, which must outlive the actions. Returns false and
// sets `error` on a malformed script.
inline bool parse_actions(const std::string& script, std::vector<Action>& actions,
                          std::vector<std::string>& texts, std::string& error) {
    struct Verb {
        const char* name;
        ActionKind kind;
    };
    static constexpr Verb verbs[] = {
        {"type", ActionKind::type},   {"clear", ActionKind::clear}, {"set", ActionKind::set},
        {"click", ActionKind::click}, {"move", ActionKind::move},   {"up", ActionKind::up},
        {"down", ActionKind::down},   {"esc", ActionKind::escape},
    };
    auto trim = [](std::string s) {
        std::size_t b = 0, e = s.size();
        while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
        while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
        return s.substr(b, e - b);
    };
    auto read_int = [](const std::string& s, std::size_t& i, std::int32_t& out) {
        while (i < s.size() && s[i] == ' ') ++i;
        const std::size_t start = i;
        if (i < s.size() && s[i] == '-') ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
        if (i == start || (i == start + 1 && s[start] == '-')) return false;
        out = std::int32_t(std::strtol(s.substr(start, i - start).c_str(), nullptr, 10));
        return true;
    };
    std::vector<std::string> pieces;
    std::string current;
    for (char c : script) {
        if (c == ';') {
            pieces.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    pieces.push_back(current);
    std::vector<std::pair<Action, bool>> parsed;  // action, has text
    std::vector<std::string> parsed_texts;
    for (const std::string& raw : pieces) {
        const std::string piece = trim(raw);
        if (piece.empty()) continue;
        std::size_t i = piece.find(' ');
        const std::string word = piece.substr(0, i);
        const Verb* verb = nullptr;
        for (const Verb& v : verbs)
            if (word == v.name) verb = &v;
        if (!verb) {
            error = "unknown action '" + word + "'";
            return false;
        }
        Action a{verb->kind, 0, 0, nullptr};
        i = word.size();
        if (verb->kind != ActionKind::escape && !read_int(piece, i, a.control)) {
            error = "'" + piece + "' needs a control id";
            return false;
        }
        std::string rest = trim(piece.substr(i));
        const bool takes_text = verb->kind == ActionKind::type || verb->kind == ActionKind::set;
        if (verb->kind == ActionKind::move) {
            std::size_t j = 0;
            if (!read_int(rest, j, a.value) || j != rest.size()) {
                error = "'" + piece + "' needs a position";
                return false;
            }
        } else if (!takes_text && !rest.empty()) {
            error = "'" + piece + "' takes no further argument";
            return false;
        } else if (verb->kind == ActionKind::type && rest.empty()) {
            error = "'" + piece + "' needs text to type";
            return false;
        }
        parsed.push_back({a, takes_text});
        parsed_texts.push_back(takes_text ? rest : std::string());
    }
    texts = std::move(parsed_texts);
    actions.clear();
    for (std::size_t k = 0; k < parsed.size(); ++k) {
        Action a = parsed[k].first;
        if (parsed[k].second) a.text = texts[k].c_str();
        actions.push_back(a);
    }
    return true;
}

}  // namespace scripted
