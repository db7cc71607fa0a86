// SPDX-License-Identifier: GPL-2.0-or-later
// The in-memory dialog engine behind dialog_layer.h. It keeps each control's
// state and reproduces what the settings dialog relies on in the real
// controls:
//  - setting an edit's text sends EN_UPDATE, then EN_CHANGE, to the dialog
//    before the call returns, also from inside another notification, and
//    puts the caret at the start;
//  - a digits-only edit refuses other characters typed by the user;
//  - a trackbar never notifies while its position is set: a change of
//    position invalidates it, and its NM_CUSTOMDRAW notification reaches the
//    dialog when it paints. Invalidated controls paint when the dialog is
//    idle, after every message the engine dispatches;
//  - auto radio buttons uncheck the others of their group when clicked;
//  - an up-down with a buddy integer writes its new value into the buddy.
// The modal loop plays a scripted user (scripted_desktop.h) in place of the
// mouse and keyboard.
#include "platform/win32/dialog_layer.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/dialog_template.h"
#include "platform/win32/scripted_desktop.h"

namespace {

using scripted::ControlKind;

constexpr std::uint32_t window_magic = 0x444e4957;  // "WIND"
// A dialog that has not settled after this many paint rounds in one idle
// period, or whose messages nest this deep, is cycling.
constexpr int paint_round_limit = 64;
constexpr int nesting_limit = 48;

struct Engine;

}  // namespace

struct HWND__ {
    std::uint32_t magic = window_magic;  // first, like the scripted desktop's
    Engine* engine = nullptr;
    HWND__* parent = nullptr;  // the dialog, for a control
    int id = 0;
    ControlKind kind = ControlKind::other;
    std::string class_name;
    DWORD style = 0;
    std::string text;
    bool needs_paint = true;
    // Buttons.
    UINT check = BST_UNCHECKED;
    // Edits: the selection; the caret is at its end.
    std::size_t selection_start = 0, selection_end = 0;
    // Trackbars (defaults of the real control).
    LONG position = 0, range_min = 0, range_max = 100;
    LONG line_size = 1, page_size = 20, tic_frequency = 1;
    // Up-downs (the real control's default range runs from 100 down to 0).
    int updown_min = 100, updown_max = 0, updown_position = 0;
    HWND__* buddy = nullptr;
    // Dialog: procedure and the three pointer-wide slots.
    DLGPROC procedure = nullptr;
    LONG_PTR slots[3] = {0, 0, 0};
};

namespace {

struct Engine {
    HWND__ dialog;
    std::vector<std::unique_ptr<HWND__>> controls;
    HWND__* focus = nullptr;
    bool ended = false;
    INT_PTR result = 0;
    int nesting = 0;
    scripted::Counters counters{};
};

bool is_button_type(const HWND__& w, DWORD type) {
    return w.kind == ControlKind::button && (w.style & BS_TYPEMASK) == type;
}

bool is_enabled(const HWND__& w) { return !(w.style & WS_DISABLED); }

ControlKind kind_of_class(const char* name) {
    struct Entry {
        const char* name;
        ControlKind kind;
    };
    static constexpr Entry classes[] = {
        {"button", ControlKind::button},          {"edit", ControlKind::edit},
        {"static", ControlKind::static_text},     {"msctls_trackbar32", ControlKind::trackbar},
        {"msctls_updown32", ControlKind::updown},
    };
    for (const Entry& e : classes) {
        std::size_t i = 0;
        while (e.name[i] && name[i] &&
               std::tolower(static_cast<unsigned char>(name[i])) == e.name[i])
            ++i;
        if (!e.name[i] && !name[i]) return e.kind;
    }
    return ControlKind::other;
}

LRESULT send_to_dialog(Engine& e, UINT message, WPARAM wparam, LPARAM lparam) {
    if (e.nesting >= nesting_limit) {
        e.counters.runaway = 1;
        return 0;
    }
    ++e.counters.messages;
    ++e.nesting;
    e.counters.deepest_nesting = std::max(e.counters.deepest_nesting, std::int32_t(e.nesting));
    const LRESULT r = e.dialog.procedure(&e.dialog, message, wparam, lparam);
    --e.nesting;
    return r;
}

void command(HWND__& control, WORD code) {
    Engine& e = *control.engine;
    send_to_dialog(e, WM_COMMAND, MAKEWPARAM(WORD(control.id), code),
                   reinterpret_cast<LPARAM>(&control));
}

// Text replaced, by program or by the user: the edit tells its dialog that
// it is about to show the new text, then that it changed.
void edit_text_changed(HWND__& edit) {
    edit.needs_paint = true;
    command(edit, EN_UPDATE);
    command(edit, EN_CHANGE);
}

void set_text(HWND__& w, const char* text) {
    w.text = text ? text : "";
    w.needs_paint = true;
    if (w.kind == ControlKind::edit) {
        w.selection_start = w.selection_end = 0;
        edit_text_changed(w);
    }
}

// Unsigned or signed decimal as GetDlgItemInt reads it: leading spaces, the
// digits up to the first other character; no digits or an overflow fail.
bool read_number(const std::string& text, bool is_signed, UINT& value) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (is_signed && i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    const std::size_t first_digit = i;
    std::uint64_t v = 0;
    const std::uint64_t limit = is_signed ? (negative ? 0x80000000ull : 0x7fffffffull)
                                          : 0xffffffffull;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        v = v * 10 + std::uint64_t(text[i] - '0');
        if (v > limit) return false;
        ++i;
    }
    if (i == first_digit) return false;
    value = negative ? UINT(0u - UINT(v)) : UINT(v);
    return true;
}

void set_trackbar_position(HWND__& t, LONG position, bool redraw) {
    const LONG clamped = std::clamp(position, t.range_min, std::max(t.range_min, t.range_max));
    // Only a move of the thumb needs painting: setting the position it
    // already has leaves the control valid.
    if (clamped != t.position && redraw) t.needs_paint = true;
    t.position = clamped;
}

// The up-down reads its buddy before every step, so a number typed into
// the buddy is where the arrows continue from.
void sync_updown_from_buddy(HWND__& u) {
    UINT v = 0;
    if ((u.style & UDS_SETBUDDYINT) && u.buddy && read_number(u.buddy->text, true, v))
        u.updown_position = int(v);
}

void write_updown_to_buddy(HWND__& u) {
    // Thousands separators are not written: the dialog's ranges stay below 1000.
    if ((u.style & UDS_SETBUDDYINT) && u.buddy)
        set_text(*u.buddy, std::to_string(u.updown_position).c_str());
}

LRESULT button_message(HWND__& b, UINT message, WPARAM wparam) {
    switch (message) {
    case BM_GETCHECK: return b.check;
    case BM_SETCHECK:
        b.check = UINT(wparam);
        b.needs_paint = true;
        // A checked radio button is its group's tab stop.
        if (is_button_type(b, BS_AUTORADIOBUTTON) || is_button_type(b, BS_RADIOBUTTON))
            b.style = wparam == BST_CHECKED ? b.style | WS_TABSTOP : b.style & ~WS_TABSTOP;
        return 0;
    default: return 0;
    }
}

LRESULT edit_message(HWND__& edit, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case EM_GETSEL:
        if (wparam) *reinterpret_cast<DWORD*>(wparam) = DWORD(edit.selection_start);
        if (lparam) *reinterpret_cast<DWORD*>(lparam) = DWORD(edit.selection_end);
        return LRESULT(DWORD(edit.selection_start) | DWORD(edit.selection_end) << 16);
    case EM_SETSEL: {
        const std::size_t n = edit.text.size();
        const auto start = std::intptr_t(wparam), end = std::intptr_t(lparam);
        if (start < 0) {
            edit.selection_start = edit.selection_end = n;
        } else {
            edit.selection_start = std::min(std::size_t(start), n);
            edit.selection_end = end < 0 ? n : std::min(std::size_t(end), n);
            if (edit.selection_start > edit.selection_end)
                std::swap(edit.selection_start, edit.selection_end);
        }
        return 0;
    }
    case WM_CHAR: {
        const char c = char(wparam);
        if ((edit.style & ES_NUMBER) && !(c >= '0' && c <= '9')) return 0;  // refused
        edit.text.replace(edit.selection_start, edit.selection_end - edit.selection_start, 1, c);
        edit.selection_start = edit.selection_end = edit.selection_start + 1;
        edit_text_changed(edit);
        return 0;
    }
    default: return 0;
    }
}

LRESULT trackbar_message(HWND__& t, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case TBM_GETPOS: return t.position;
    case TBM_GETRANGEMIN: return t.range_min;
    case TBM_GETRANGEMAX: return t.range_max;
    case TBM_GETLINESIZE: return t.line_size;
    case TBM_GETPAGESIZE: return t.page_size;
    case TBM_SETPOS: set_trackbar_position(t, LONG(lparam), wparam != 0); return 0;
    case TBM_SETRANGEMIN:
    case TBM_SETRANGEMAX:
        (message == TBM_SETRANGEMIN ? t.range_min : t.range_max) = LONG(lparam);
        if (t.position < t.range_min) t.position = t.range_min;
        if (t.position > t.range_max) t.position = std::max(t.range_min, t.range_max);
        if (wparam) t.needs_paint = true;
        return 0;
    case TBM_SETLINESIZE: {
        const LONG old = t.line_size;
        t.line_size = LONG(lparam);
        return old;
    }
    case TBM_SETPAGESIZE: {
        const LONG old = t.page_size;
        t.page_size = LONG(lparam);
        return old;
    }
    case TBM_SETTICFREQ:
        t.tic_frequency = LONG(wparam);
        t.needs_paint = true;
        return 0;
    default: return 0;
    }
}

LRESULT updown_message(HWND__& u, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case UDM_GETBUDDY: return reinterpret_cast<LRESULT>(u.buddy);
    case UDM_SETRANGE32:
        u.updown_min = int(wparam);
        u.updown_max = int(lparam);
        return 0;
    case UDM_GETRANGE32:
        if (wparam) *reinterpret_cast<int*>(wparam) = u.updown_min;
        if (lparam) *reinterpret_cast<int*>(lparam) = u.updown_max;
        return 0;
    case UDM_GETPOS32: sync_updown_from_buddy(u); return u.updown_position;
    case UDM_SETPOS32: {
        const int old = u.updown_position;
        const int low = std::min(u.updown_min, u.updown_max);
        const int high = std::max(u.updown_min, u.updown_max);
        u.updown_position = std::clamp(int(lparam), low, high);
        write_updown_to_buddy(u);
        return old;
    }
    default: return 0;
    }
}

void paint(Engine& e, HWND__& w) {
    w.needs_paint = false;
    ++e.counters.paints;
    if (w.kind != ControlKind::trackbar) return;
    // The real trackbar offers its parent custom drawing at every paint.
    NMCUSTOMDRAW draw{};
    draw.hdr.hwndFrom = &w;
    draw.hdr.idFrom = UINT_PTR(w.id);
    draw.hdr.code = NM_CUSTOMDRAW;
    draw.dwDrawStage = CDDS_PREPAINT;
    ++e.counters.custom_draws;
    send_to_dialog(e, WM_NOTIFY, WPARAM(w.id), reinterpret_cast<LPARAM>(&draw));
}

// The message queue ran empty: invalidated controls paint, in template order,
// until nothing is left to paint.
void idle(Engine& e) {
    for (int round = 0; !e.ended; ++round) {
        bool painted = false;
        for (auto& c : e.controls) {
            if (e.ended) return;
            if (c->needs_paint) {
                paint(e, *c);
                painted = true;
            }
        }
        if (!painted) return;
        if (round + 1 >= paint_round_limit) {
            e.counters.runaway = 1;
            return;
        }
    }
}

bool can_take_focus(const HWND__& w) {
    return (w.style & WS_VISIBLE) && is_enabled(w) && w.kind != ControlKind::static_text &&
           !is_button_type(w, BS_GROUPBOX) && w.kind != ControlKind::updown;
}

// Focus moves as the keyboard moves it: an edit that gains the focus has its
// text selected; a trackbar redraws its focus frame.
void set_focus(Engine& e, HWND__* w) {
    HWND__* old = e.focus;
    if (old == w) return;
    e.focus = w;
    if (old) {
        if (old->kind == ControlKind::trackbar) old->needs_paint = true;
        if (old->kind == ControlKind::edit) command(*old, EN_KILLFOCUS);
    }
    if (w) {
        if (w->kind == ControlKind::trackbar) w->needs_paint = true;
        if (w->kind == ControlKind::edit) {
            w->selection_start = 0;
            w->selection_end = w->text.size();
            command(*w, EN_SETFOCUS);
        }
    }
}

HWND__* first_tab_stop(Engine& e) {
    for (auto& c : e.controls)
        if ((c->style & WS_TABSTOP) && can_take_focus(*c)) return c.get();
    return nullptr;
}

HWND__* control_by_id(Engine& e, int id) {
    for (auto& c : e.controls)
        if (c->id == id) return c.get();
    return nullptr;
}

// The group of a control: from the closest control at or before it that
// starts a group, up to the next that starts one.
void click_auto_radio(Engine& e, HWND__& b) {
    std::size_t index = 0;
    while (e.controls[index].get() != &b) ++index;
    std::size_t first = index;
    while (first > 0 && !(e.controls[first]->style & WS_GROUP)) --first;
    std::size_t last = index + 1;
    while (last < e.controls.size() && !(e.controls[last]->style & WS_GROUP)) ++last;
    for (std::size_t i = first; i < last; ++i) {
        HWND__& other = *e.controls[i];
        if (&other != &b && is_button_type(other, BS_AUTORADIOBUTTON) && other.check)
            button_message(other, BM_SETCHECK, BST_UNCHECKED);
    }
    if (b.check != BST_CHECKED) button_message(b, BM_SETCHECK, BST_CHECKED);
}

void click_button(Engine& e, HWND__& b) {
    if (!is_enabled(b) || b.kind != ControlKind::button || is_button_type(b, BS_GROUPBOX)) return;
    set_focus(e, &b);
    if (is_button_type(b, BS_AUTOCHECKBOX))
        button_message(b, BM_SETCHECK, b.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
    else if (is_button_type(b, BS_AUTORADIOBUTTON))
        click_auto_radio(e, b);
    command(b, BN_CLICKED);
}

void press_escape(Engine& e) {
    HWND__* cancel = control_by_id(e, IDCANCEL);
    send_to_dialog(e, WM_COMMAND, MAKEWPARAM(WORD(IDCANCEL), BN_CLICKED),
                   reinterpret_cast<LPARAM>(cancel));
}

void press_updown(Engine& e, HWND__& u, int direction) {
    if (!is_enabled(u)) return;
    // The up arrow moves toward the range's maximum.
    const int delta = u.updown_min <= u.updown_max ? direction : -direction;
    sync_updown_from_buddy(u);
    NMUPDOWN change{};
    change.hdr.hwndFrom = &u;
    change.hdr.idFrom = UINT_PTR(u.id);
    change.hdr.code = UDN_DELTAPOS;
    change.iPos = u.updown_position;
    change.iDelta = delta;
    if (send_to_dialog(e, WM_NOTIFY, WPARAM(u.id), reinterpret_cast<LPARAM>(&change)) != 0)
        return;  // the dialog refused the step
    const int low = std::min(u.updown_min, u.updown_max);
    const int high = std::max(u.updown_min, u.updown_max);
    const int target = std::clamp(u.updown_position + delta, low, high);
    if (target == u.updown_position) return;
    u.updown_position = target;
    write_updown_to_buddy(u);
    u.needs_paint = true;
    send_to_dialog(e, WM_VSCROLL, MAKEWPARAM(SB_THUMBPOSITION, WORD(target)),
                   reinterpret_cast<LPARAM>(&u));
    idle(e);
    send_to_dialog(e, WM_VSCROLL, MAKEWPARAM(SB_ENDSCROLL, 0), reinterpret_cast<LPARAM>(&u));
}

void move_trackbar(Engine& e, HWND__& t, LONG position) {
    if (!is_enabled(t)) return;
    set_focus(e, &t);
    set_trackbar_position(t, position, true);
    const auto lparam = reinterpret_cast<LPARAM>(&t);
    send_to_dialog(e, WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, WORD(t.position)), lparam);
    idle(e);
    send_to_dialog(e, WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, WORD(t.position)), lparam);
    send_to_dialog(e, WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), lparam);
}

// The user's keystrokes: each one is a message, and the dialog paints after it.
void type_into(Engine& e, HWND__& edit, const char* text) {
    if (!is_enabled(edit)) return;
    set_focus(e, &edit);
    for (const char* c = text; c && *c && !e.ended; ++c) {
        edit_message(edit, WM_CHAR, WPARAM(static_cast<unsigned char>(*c)), 0);
        idle(e);
    }
}

void clear_edit(Engine& e, HWND__& edit) {
    if (!is_enabled(edit)) return;
    set_focus(e, &edit);
    if (edit.text.empty()) return;
    edit.text.clear();
    edit.selection_start = edit.selection_end = 0;
    edit_text_changed(edit);
}

void perform(Engine& e, const scripted::Action& a) {
    using scripted::ActionKind;
    if (a.kind == ActionKind::escape) {
        press_escape(e);
        return;
    }
    HWND__* c = control_by_id(e, a.control);
    if (!c) return;
    switch (a.kind) {
    case ActionKind::type:
        if (c->kind == ControlKind::edit) type_into(e, *c, a.text);
        break;
    case ActionKind::clear:
        if (c->kind == ControlKind::edit) clear_edit(e, *c);
        break;
    case ActionKind::set: set_text(*c, a.text); break;
    case ActionKind::click: click_button(e, *c); break;
    case ActionKind::move:
        if (c->kind == ControlKind::trackbar) move_trackbar(e, *c, a.value);
        break;
    case ActionKind::up:
    case ActionKind::down:
        if (c->kind == ControlKind::updown) press_updown(e, *c, a.kind == ActionKind::up ? 1 : -1);
        break;
    case ActionKind::escape: break;
    }
}

void observe(Engine& e, scripted::Desktop* desktop, int step) {
    if (!desktop || !desktop->observe) return;
    std::vector<scripted::ControlView> views;
    views.reserve(e.controls.size());
    for (auto& c : e.controls) {
        scripted::ControlView v{};
        v.id = c->id;
        v.kind = c->kind;
        v.class_name = c->class_name.c_str();
        v.style = c->style;
        v.enabled = is_enabled(*c) ? 1 : 0;
        v.checked = std::int32_t(c->check);
        v.text = c->text.c_str();
        v.selection_start = std::int32_t(c->selection_start);
        v.selection_end = std::int32_t(c->selection_end);
        if (c->kind == ControlKind::trackbar) {
            v.position = c->position;
            v.range_min = c->range_min;
            v.range_max = c->range_max;
        } else if (c->kind == ControlKind::updown) {
            v.position = c->updown_position;
            v.range_min = c->updown_min;
            v.range_max = c->updown_max;
        }
        v.line_size = c->line_size;
        v.page_size = c->page_size;
        v.tic_frequency = c->tic_frequency;
        v.buddy_id = c->buddy ? c->buddy->id : 0;
        v.needs_paint = c->needs_paint ? 1 : 0;
        views.push_back(v);
    }
    scripted::Snapshot s{};
    s.step = step;
    s.focus_id = e.focus ? e.focus->id : 0;
    s.control_count = std::int32_t(views.size());
    s.controls = views.data();
    desktop->observe(desktop->context, s);
}

scripted::Desktop* desktop_of(HWND parent) {
    if (!parent) return nullptr;
    std::uint32_t magic;
    std::memcpy(&magic, static_cast<const void*>(parent), sizeof magic);
    return magic == scripted::desktop_magic
               ? reinterpret_cast<scripted::Desktop*>(static_cast<void*>(parent))
               : nullptr;
}

HWND__* window_or_null(HWND w) { return w && w->magic == window_magic ? w : nullptr; }

HWND__* item(HWND dialog, int id) {
    HWND__* d = window_or_null(dialog);
    if (!d || !d->engine || d != &d->engine->dialog) return nullptr;
    return control_by_id(*d->engine, id);
}

LONG_PTR* slot(HWND w, int index) {
    HWND__* d = window_or_null(w);
    if (!d || d->procedure == nullptr || index < 0 || index % int(sizeof(LONG_PTR)) != 0 ||
        index / int(sizeof(LONG_PTR)) >= 3)
        return nullptr;
    return &d->slots[index / sizeof(LONG_PTR)];
}

}  // namespace

INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR template_name, HWND parent, DLGPROC procedure,
                        LPARAM init_param) {
    // The templates are the module's own resources: without a module handle,
    // or by a name, no dialog is found.
    if (!instance || !procedure || !IS_INTRESOURCE(template_name)) return -1;
    const win32_layer::DialogTemplate* t = win32_layer::find_dialog_template(
        int(reinterpret_cast<ULONG_PTR>(template_name)));
    if (!t) return -1;
    scripted::Desktop* desktop = desktop_of(parent);

    Engine e;
    e.dialog.engine = &e;
    e.dialog.id = 0;
    e.dialog.class_name = "#32770";
    e.dialog.style = t->style;
    e.dialog.text = t->caption;
    e.dialog.procedure = procedure;
    for (int i = 0; i < t->control_count; ++i) {
        const win32_layer::ControlTemplate& ct = t->controls[i];
        auto c = std::make_unique<HWND__>();
        c->engine = &e;
        c->parent = &e.dialog;
        c->id = ct.id;
        c->class_name = ct.class_name;
        c->kind = kind_of_class(ct.class_name);
        c->style = ct.style;
        c->text = ct.text;
        // An automatic buddy is the control created just before.
        if (c->kind == ControlKind::updown && (c->style & UDS_AUTOBUDDY) && !e.controls.empty())
            c->buddy = e.controls.back().get();
        e.controls.push_back(std::move(c));
    }

    HWND__* focus = first_tab_stop(e);
    if (send_to_dialog(e, WM_INITDIALOG, reinterpret_cast<WPARAM>(focus), init_param) != 0)
        set_focus(e, first_tab_stop(e));
    idle(e);
    observe(e, desktop, 0);

    const int count = desktop && desktop->actions ? std::max(0, int(desktop->action_count)) : 0;
    int step = 0;
    while (!e.ended && step < count) {
        perform(e, desktop->actions[step]);
        ++step;
        idle(e);
        observe(e, desktop, step);
    }
    if (!e.ended) {
        // No action left: the user gives up with Esc.
        press_escape(e);
        idle(e);
        observe(e, desktop, count + 1);
    }
    if (desktop) {
        e.counters.actions_run = step;
        desktop->counters = e.counters;
    }
    // A procedure that ignores Esc would keep a real dialog open for good.
    return e.ended ? e.result : -1;
}

BOOL EndDialog(HWND dialog, INT_PTR result) {
    HWND__* d = window_or_null(dialog);
    if (!d || !d->engine || d != &d->engine->dialog) return FALSE;
    d->engine->ended = true;
    d->engine->result = result;
    return TRUE;
}

HWND GetDlgItem(HWND dialog, int id) { return item(dialog, id); }

LRESULT SendMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    HWND__* w = window_or_null(window);
    if (!w || !w->engine) return 0;
    if (w == &w->engine->dialog) return send_to_dialog(*w->engine, message, wparam, lparam);
    switch (message) {
    case WM_SETTEXT: set_text(*w, reinterpret_cast<const char*>(lparam)); return TRUE;
    case WM_GETTEXT: {
        if (wparam == 0 || !lparam) return 0;
        char* buffer = reinterpret_cast<char*>(lparam);
        const std::size_t n = std::min(w->text.size(), std::size_t(wparam) - 1);
        std::memcpy(buffer, w->text.data(), n);
        buffer[n] = '\0';
        return LRESULT(n);
    }
    case WM_GETTEXTLENGTH: return LRESULT(w->text.size());
    case BM_CLICK: click_button(*w->engine, *w); return 0;
    default: break;
    }
    switch (w->kind) {
    case ControlKind::button: return button_message(*w, message, wparam);
    case ControlKind::edit: return edit_message(*w, message, wparam, lparam);
    case ControlKind::trackbar: return trackbar_message(*w, message, wparam, lparam);
    case ControlKind::updown: return updown_message(*w, message, wparam, lparam);
    default: return 0;
    }
}

namespace {
// The 32-bit slots sit at 4-byte indexes; here every slot is pointer wide,
// and a LONG keeps only its low 32 bits, as on 64-bit Windows.
LONG_PTR* long_slot(HWND window, int index) {
    return slot(window, index == DWL_USER      ? DWLP_USER
                        : index == DWL_DLGPROC ? DWLP_DLGPROC
                                               : index);
}
}  // namespace

LONG GetWindowLongA(HWND window, int index) {
    LONG_PTR* s = long_slot(window, index);
    return s ? LONG(*s) : 0;
}

LONG SetWindowLongA(HWND window, int index, LONG value) {
    LONG_PTR* s = long_slot(window, index);
    if (!s) return 0;
    const LONG old = LONG(*s);
    *s = value;
    return old;
}

LONG_PTR GetWindowLongPtrA(HWND window, int index) {
    LONG_PTR* s = slot(window, index);
    return s ? *s : 0;
}

LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value) {
    LONG_PTR* s = slot(window, index);
    if (!s) return 0;
    const LONG_PTR old = *s;
    *s = value;
    return old;
}

BOOL CheckRadioButton(HWND dialog, int first_id, int last_id, int check_id) {
    HWND__* d = window_or_null(dialog);
    if (!d || !d->engine) return FALSE;
    for (auto& c : d->engine->controls)
        if (c->id >= first_id && c->id <= last_id && c->kind == ControlKind::button)
            button_message(*c, BM_SETCHECK, c->id == check_id ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    HWND__* c = item(dialog, id);
    if (!c) return FALSE;
    SendMessageA(c, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
    HWND__* c = item(dialog, id);
    return c ? UINT(SendMessageA(c, BM_GETCHECK, 0, 0)) : 0;
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL is_signed) {
    HWND__* c = item(dialog, id);
    if (!c) return FALSE;
    const std::string text = is_signed ? std::to_string(std::int32_t(value))
                                       : std::to_string(value);
    set_text(*c, text.c_str());
    return TRUE;
}

UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL is_signed) {
    if (translated) *translated = FALSE;
    HWND__* c = item(dialog, id);
    UINT value = 0;
    if (!c || !read_number(c->text, is_signed != FALSE, value)) return 0;
    if (translated) *translated = TRUE;
    return value;
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text) {
    HWND__* c = item(dialog, id);
    if (!c) return FALSE;
    set_text(*c, text);
    return TRUE;
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int buffer_size) {
    HWND__* c = item(dialog, id);
    if (!c || buffer_size <= 0) {
        if (buffer && buffer_size > 0) buffer[0] = '\0';
        return 0;
    }
    return UINT(SendMessageA(c, WM_GETTEXT, WPARAM(buffer_size), reinterpret_cast<LPARAM>(buffer)));
}

BOOL EnableWindow(HWND window, BOOL enable) {
    HWND__* w = window_or_null(window);
    if (!w) return FALSE;
    const BOOL was_disabled = (w->style & WS_DISABLED) ? TRUE : FALSE;
    w->style = enable ? w->style & ~WS_DISABLED : w->style | WS_DISABLED;
    if (!enable && w->engine && w->engine->focus == w) set_focus(*w->engine, nullptr);
    w->needs_paint = true;
    return was_disabled;
}

BOOL IsWindowEnabled(HWND window) {
    HWND__* w = window_or_null(window);
    return w && is_enabled(*w) ? TRUE : FALSE;
}
