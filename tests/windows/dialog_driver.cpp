// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/windows/dialog_driver.h"

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <set>
#include <windows.h>
#include <commctrl.h>

namespace dialog {
namespace {

constexpr unsigned find_ms = 10000;    // the dialog must appear within this
constexpr unsigned settle_ms = 2000;   // a control must show the expected state within this
constexpr unsigned message_ms = 5000;  // a stuck dialog thread fails the send instead of blocking

// Lives on the stack of drive, which joins the driver thread before it returns, so the raw pointer
// and the handle stay valid for as long as that thread uses them.
struct Shared {
    Run* run;
    HANDLE closed;  // set when the modal call has returned
    DWORD host_thread;
};

bool is_closed(const Shared& sh) { return WaitForSingleObject(sh.closed, 0) == WAIT_OBJECT_0; }

// A timeout or failed send yields 0, the same as a genuine zero answer; callers that need to tell
// them apart pass ok.
LRESULT send(HWND window, UINT message, WPARAM w, LPARAM l, bool* ok = nullptr) {
    DWORD_PTR result = 0;
    const bool sent = SendMessageTimeoutA(window, message, w, l, SMTO_NORMAL, message_ms, &result);
    if (ok) *ok = sent;
    return LRESULT(result);
}

std::string text_of(HWND control) {
    // The zeroed buffer makes a failed send read as an empty string, and text beyond 511
    // characters is cut off.
    char buffer[512] = {};
    send(control, WM_GETTEXT, sizeof buffer, reinterpret_cast<LPARAM>(buffer));
    return buffer;
}

template <class Condition>
bool settle(Condition condition) {
    const DWORD start = GetTickCount();
    for (;;) {
        if (condition()) return true;
        // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10
        // gives 32 ms. The condition is tested before the clock, so it gets at least one try.
        if (GetTickCount() - start > settle_ms) return false;
        Sleep(5);
    }
}

HWND find_dialog(const Shared& sh) {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < find_ms && !is_closed(sh)) {
        HWND h = FindWindowA(nullptr, caption);
        // A caption search covers the windows of all processes, so the match must also belong to
        // the thread that called drive. Requiring visibility keeps the driver from acting on a
        // dialog that is still being set up.
        if (h && GetWindowThreadProcessId(h, nullptr) == sh.host_thread && IsWindowVisible(h))
            return h;
        Sleep(5);
    }
    return nullptr;
}

// Waiting until the dialog thread is idle: a marker posted behind the
// driver's input is seen by a message hook on that thread once everything
// before it has been handled.
constexpr WPARAM marker_tag = 0x56656c76;  // "Velv"
// These are globals because a hook procedure receives no context pointer. The driver thread sets
// them, and marker_proc reads them on the dialog's thread.
HANDLE marker_seen = nullptr;
volatile LONG marker_serial = 0;
HHOOK marker_hook = nullptr;
HANDLE dialog_closed = nullptr;

LRESULT CALLBACK marker_proc(int code, WPARAM remove, LPARAM message) {
    const MSG* m = reinterpret_cast<const MSG*>(message);
    // A message that is merely peeked at stays in the queue and would signal too early, hence the
    // PM_REMOVE test. The serial rejects a late marker from an earlier drain that had timed out.
    if (code == HC_ACTION && remove == PM_REMOVE && m->message == WM_NULL &&
        m->wParam == marker_tag && m->lParam == marker_serial)
        SetEvent(marker_seen);
    return CallNextHookEx(marker_hook, code, remove, message);
}

bool drain(HWND dlg) {
    // The event must be reset before the marker is posted; otherwise a signal left from the
    // previous drain, or a reset that came after a quick answer, would give a wrong result.
    ResetEvent(marker_seen);
    const LONG serial = InterlockedIncrement(&marker_serial);
    if (!PostMessageA(dlg, WM_NULL, marker_tag, serial)) return false;
    // A dialog that closes meanwhile never gets to the marker.
    const HANDLE either[] = {marker_seen, dialog_closed};
    // True only for index 0, the marker. If the dialog closed instead, or nothing happened within
    // message_ms, the result is false and callers tell the cases apart with is_closed. If both are
    // signalled the lower index wins, so a marker that was seen still counts.
    return WaitForMultipleObjects(2, either, FALSE, message_ms) == WAIT_OBJECT_0;
}

bool needs_paint(HWND dlg) {
    // Passing FALSE asks about the update region without causing the background to be erased, so
    // the check does not disturb the painting it watches. Hidden children are skipped because they
    // would not get painted.
    if (GetUpdateRect(dlg, nullptr, FALSE)) return true;
    for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (IsWindowVisible(c) && GetUpdateRect(c, nullptr, FALSE)) return true;
    return false;
}

// Lets the dialog handle what was sent or posted and paint, as it does when
// the user pauses: trackbars notify their parent when they paint.
bool idle(HWND dlg) {
    // WM_PAINT is produced only when the queue holds nothing else, so the marker can arrive before
    // the paint. Painting may in turn trigger notifications that invalidate more, hence drain,
    // wait for the paint and drain again. After eight rounds a last drain decides, so a control
    // that keeps repainting does not fail the step.
    for (int round = 0; round < 8; ++round) {
        if (!drain(dlg)) return false;
        if (!needs_paint(dlg)) return true;
        const DWORD start = GetTickCount();
        while (needs_paint(dlg) && GetTickCount() - start < settle_ms) Sleep(2);
    }
    return drain(dlg);
}

// Indexed by the numeric value of Act and searched by parse_actions to turn a word back into one,
// so the order here must match the enumerators.
const char* const act_names[] = {"type", "clear", "set", "click", "move", "up", "down", "esc"};

// Writes an action in the form parse_actions reads, for failure messages: a move of control 12 to
// 40 becomes "move 12 40", and Esc is the bare word.
std::string describe(const Action& a) {
    std::string out = act_names[int(a.act)];
    if (a.act != Act::esc) {
        out += ' ';
        out += std::to_string(a.id);
    }
    if (a.act == Act::move) {
        out += ' ';
        out += std::to_string(a.value);
    } else if (!a.text.empty()) {
        out += ' ';
        out += a.text;
    }
    return out;
}

HWND focused_window(const Shared& sh, HWND dlg) {
    // GetFocus would report the focus of the calling thread, which is the driver, so the dialog
    // thread is queried explicitly. Without a focused control the dialog itself is returned, which
    // gives keys a target in any case.
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    if (GetGUIThreadInfo(sh.host_thread, &info) && info.hwndFocus) return info.hwndFocus;
    return dlg;
}

RECT client_rect_of(HWND dlg, HWND control) {
    RECT r{};
    GetWindowRect(control, &r);
    // A RECT is passed as its two corner points, hence the count of 2; the null source window
    // means screen coordinates.
    MapWindowPoints(nullptr, dlg, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// As the dialog manager places a control: position and size are converted
// from dialog units separately.
RECT dialog_units(HWND dlg, int x, int y, int w, int h) {
    RECT at{x, y, w, h};
    // Width and height travel in the right and bottom fields, so they are scaled as sizes and not
    // as edges. The rounding differs: with a base height of 13, y = 1 and h = 1 become 2 and 2,
    // bottom edge 4, while converting edge 2 directly gives 3.
    MapDialogRect(dlg, &at);
    return {at.left, at.top, at.left + at.right, at.top + at.bottom};
}

std::string show(const RECT& r) {
    std::string out;
    for (long v : {r.left, r.top, r.right, r.bottom}) {
        out += out.empty() ? "(" : ",";
        out += std::to_string(v);
    }
    return out + ")";
}

bool same(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

void check_layout(HWND dlg, Run& run) {
    auto fail = [&run](const std::string& what) { run.failures.push_back("layout: " + what); };
    char title[128] = {};
    send(dlg, WM_GETTEXT, sizeof title, reinterpret_cast<LPARAM>(title));
    if (std::string(title) != caption) fail(std::string("caption \"") + title + "\"");
    RECT client{};
    GetClientRect(dlg, &client);
    const RECT want = dialog_units(dlg, 0, 0, 199, 284);
    if (!same(client, want)) fail("client area " + show(client) + ", expected " + show(want));

    std::vector<HWND> children;
    for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) children.push_back(c);
    if (children.size() != run.layout.size()) {
        fail(std::to_string(children.size()) + " controls, expected " +
             std::to_string(run.layout.size()));
        return;
    }
    for (std::size_t k = 0; k < children.size(); ++k) {
        const Layout& l = run.layout[k];
        const std::string at = "control " + std::to_string(k) + " (id " + std::to_string(l.id) +
                               ")";
        const int id = GetDlgCtrlID(children[k]);
        if (std::int16_t(id) != l.id) fail(at + " has id " + std::to_string(std::int16_t(id)));
        char cls[64] = {};
        GetClassNameA(children[k], cls, sizeof cls);
        if (lstrcmpiA(cls, l.window_class) != 0) fail(at + " is a " + cls);
        const RECT actual = client_rect_of(dlg, children[k]);
        const RECT expected = dialog_units(dlg, l.x, l.y, l.w, l.h);
        // Up-down aligned right of its buddy: it takes the right end of the
        // buddy's rectangle, overlapping the buddy's border by up to 2 pixels.
        const bool updown = lstrcmpiA(l.window_class, UPDOWN_CLASSA) == 0;
        const bool buddy = k + 1 < children.size() &&
                           lstrcmpiA(run.layout[k + 1].window_class, UPDOWN_CLASSA) == 0;
        if (updown) {
            const Layout& b = run.layout[k - 1];
            const RECT edit = client_rect_of(dlg, children[k - 1]);
            const RECT whole = dialog_units(dlg, b.x, b.y, b.w, b.h);
            RECT joined{};
            UnionRect(&joined, &edit, &actual);
            if (joined.left != whole.left || joined.top != whole.top ||
                joined.bottom != whole.bottom || joined.right > whole.right ||
                joined.right < whole.right - 2 || edit.right > actual.left + 2)
                fail(at + " and its buddy cover " + show(joined) + ", expected " + show(whole));
        } else if (!buddy && !same(actual, expected)) {
            fail(at + " at " + show(actual) + ", expected " + show(expected));
        }
    }
}

// Distinct colours of the dialog as the screen shows it: a blank or unpainted
// window has one or two.
std::size_t colours_on_screen(HWND dlg) {
    RECT r{};
    GetWindowRect(dlg, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return 0;
    // Copies from the screen and not from the window's own context, so the count reflects what is
    // actually displayed at that place.
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    // A negative height makes the bitmap top-down, and 32-bit rows need no padding, so the pixels
    // can be read as one run of w * h words.
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    std::set<std::uint32_t> colours;
    if (bitmap) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
        // GDI may batch the blit, so it is flushed before the bitmap's memory is read directly.
        GdiFlush();
        const auto* p = static_cast<const std::uint32_t*>(bits);
        for (int i = 0; i < w * h; ++i) colours.insert(p[i] & 0xffffffu);
        // The bitmap is deselected first because GDI does not delete one that is still selected
        // into a context. If it could not be created the set stays empty and the caller reports 0
        // colours.
        SelectObject(memory, old);
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return colours.size();
}

bool file_exists(const char* name) { return GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES; }

// The screenshot is taken outside (an X client): say where the dialog is,
// then wait until the shot is done.
void hand_over_for_screenshot(HWND dlg, Run& run) {
    Sleep(300);  // let the first paint finish
    const std::size_t colours = colours_on_screen(dlg);
    if (colours < 4)
        run.failures.push_back("the fresh dialog shows " + std::to_string(colours) + " colours");
    RECT r{};
    GetWindowRect(dlg, &r);
    // A marker file left from an earlier run must go before the new position is announced, or the
    // wait below would end at once.
    DeleteFileA("dialog-shot.done");
    // The position is written under a temporary name and then renamed, so the outside program does
    // not find a half-written file. The line holds left, top, width and height.
    if (FILE* f = std::fopen("dialog-open.tmp", "w")) {
        std::fprintf(f, "%ld %ld %ld %ld\n", r.left, r.top, r.right - r.left, r.bottom - r.top);
        std::fclose(f);
        MoveFileExA("dialog-open.tmp", "dialog-open.txt", MOVEFILE_REPLACE_EXISTING);
    }
    const DWORD start = GetTickCount();
    while (!file_exists("dialog-shot.done")) {
        // After 30 seconds the missing screenshot is recorded as a failure, but the script still
        // goes on.
        if (GetTickCount() - start > 30000) {
            run.failures.push_back("no screenshot was taken of the fresh dialog");
            return;
        }
        Sleep(20);
    }
}

// Keys are posted, not sent, so they pass through the dialog's message loop, which gives Esc its
// meaning. In the key-up, bits 30 and 31 mark the key as previously down and now released, and the
// low 1 is the repeat count.
void post_key(HWND window, int vk) {
    PostMessageA(window, WM_KEYDOWN, WPARAM(vk), 1);
    PostMessageA(window, WM_KEYUP, WPARAM(vk), LPARAM(0xC0000001u));
}

// Focus moves the way the dialog manager moves it (and, for an edit,
// selects its text); a control that has the focus keeps its caret.
void focus(const Shared& sh, HWND dlg, HWND control) {
    // Keeping the caret lets two type actions on one edit continue each other; moving the focus
    // again would select the text, and the next character would replace it.
    if (focused_window(sh, dlg) != control)
        send(dlg, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
}

bool perform(const Shared& sh, HWND dlg, const Action& a, std::string& why) {
    HWND control = a.act == Act::esc ? nullptr : GetDlgItem(dlg, a.id);
    if (a.act != Act::esc && !control) {
        why = "no such control";
        return false;
    }
    // The user's mouse and keyboard never reach a disabled control.
    if (a.act != Act::esc && a.act != Act::set && !IsWindowEnabled(control)) return true;
    bool ok = true;
    switch (a.act) {
    case Act::type:
        focus(sh, dlg, control);
        for (char ch : a.text) {
            PostMessageA(control, WM_CHAR, WPARAM(static_cast<unsigned char>(ch)), 1);
            if (!(ok = idle(dlg))) break;  // the dialog paints between keystrokes
        }
        break;
    case Act::clear:
        focus(sh, dlg, control);
        send(control, EM_SETSEL, 0, -1, &ok);
        post_key(control, VK_DELETE);
        break;
    case Act::set:
        send(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(a.text.c_str()), &ok);
        break;
    case Act::click: send(control, BM_CLICK, 0, 0, &ok); break;
    case Act::move: {
        focus(sh, dlg, control);
        const int lo = int(send(control, TBM_GETRANGEMIN, 0, 0));
        const int hi = int(send(control, TBM_GETRANGEMAX, 0, 0));
        const int page = int(send(control, TBM_GETPAGESIZE, 0, 0));
        const int line = int(send(control, TBM_GETLINESIZE, 0, 0));
        const int target = a.value < lo ? lo : a.value > hi ? hi : a.value;
        if (target == hi) {
            post_key(control, VK_END);
            break;
        }
        post_key(control, VK_HOME);
        int at = lo;
        for (; page > 0 && at + page <= target; at += page) post_key(control, VK_NEXT);
        for (; line > 0 && at + line <= target; at += line) post_key(control, VK_RIGHT);
        break;
    }
    case Act::up:
    case Act::down: {
        RECT r{};
        GetClientRect(control, &r);
        const int x = (r.right - r.left) / 2;
        const int y = a.act == Act::up ? (r.bottom - r.top) / 4 : 3 * (r.bottom - r.top) / 4;
        PostMessageA(control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
        PostMessageA(control, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
        // Or wine's up-down keeps stepping while it thinks the button is held.
        PostMessageA(control, WM_MOUSELEAVE, 0, 0);
        break;
    }
    case Act::esc: post_key(focused_window(sh, dlg), VK_ESCAPE); break;
    }
    if (!ok) why = "the dialog did not answer";
    return ok;
}

const char* const expect_names[] = {"text", "checked", "position", "enabled"};

void verify(HWND dlg, const Check& c, Run& run) {
    HWND control = GetDlgItem(dlg, c.id);
    std::string where = "step " + std::to_string(c.step) + ", control " + std::to_string(c.id) +
                        " " + expect_names[int(c.what)];
    if (!control) {
        run.failures.push_back(where + ": no such control");
        return;
    }
    std::string actual;
    const bool ok = settle([&] {
        switch (c.what) {
        case Expect::text: actual = text_of(control); return actual == c.text;
        case Expect::checked: {
            const int v = send(control, BM_GETCHECK, 0, 0) == BST_CHECKED;
            actual = std::to_string(v);
            return v == c.value;
        }
        case Expect::position: {
            const int v = int(send(control, TBM_GETPOS, 0, 0));
            actual = std::to_string(v);
            return v == c.value;
        }
        case Expect::enabled: {
            const int v = IsWindowEnabled(control) != 0;
            actual = std::to_string(v);
            return v == c.value;
        }
        }
        return false;
    });
    if (!ok)
        run.failures.push_back(
            where + ": shows " + actual + ", expected " +
            (c.what == Expect::text ? "\"" + c.text + "\"" : std::to_string(c.value)));
}

// Step 0 is the fresh dialog, step k the state after the k-th action, and -1 the last state before
// the dialog closes.
void verify_step(HWND dlg, int step, Run& run) {
    for (const Check& c : run.checks)
        if (c.step == step) verify(dlg, c, run);
}

DWORD WINAPI driver_main(void* parameter) {
    auto& sh = *static_cast<Shared*>(parameter);
    Run& run = *sh.run;
    HWND dlg = find_dialog(sh);
    if (!dlg) {
        run.failures.push_back(is_closed(sh) ? "the dialog closed before it was found"
                                             : "no window \"Denoiser Properties\" appeared");
        return 0;
    }
    marker_seen = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    dialog_closed = sh.closed;
    // The hook needs no module handle because the hooked thread belongs to this process. Without
    // it idle could not work, so the whole script is skipped.
    marker_hook = SetWindowsHookExA(WH_GETMESSAGE, marker_proc, nullptr, sh.host_thread);
    if (!marker_hook) run.failures.push_back("cannot watch the dialog's messages");

    if (marker_hook && idle(dlg)) {
        if (!run.layout.empty()) check_layout(dlg, run);
        if (run.screenshot) hand_over_for_screenshot(dlg, run);
        verify_step(dlg, 0, run);
        const int n = int(run.actions.size());
        auto closes = [](const Action& a) {
            return a.act == Act::esc || (a.act == Act::click && (a.id == IDOK || a.id == IDCANCEL));
        };
        for (int k = 0; k < n && !is_closed(sh); ++k) {
            // Once the closing action has run there are no controls left to read, so the final
            // checks come before it.
            if (k == n - 1 && closes(run.actions[k])) verify_step(dlg, -1, run);
            std::string why;
            const bool done = perform(sh, dlg, run.actions[k], why) && idle(dlg);
            // When the dialog closes, idle returns false as well, so a failure is recorded only if
            // it is still open. The branch below then decides whether the closing came too early.
            if (!done && !is_closed(sh)) {
                run.failures.push_back("step " + std::to_string(k + 1) + " (" +
                                       describe(run.actions[k]) + "): " + why);
                break;
            }
            if (is_closed(sh)) {
                if (k + 1 < n)
                    run.failures.push_back("the dialog closed at step " + std::to_string(k + 1) +
                                           " of " + std::to_string(n));
                break;
            }
            verify_step(dlg, k + 1, run);
        }
        // A script that leaves the dialog open ends with Esc.
        if (!is_closed(sh)) {
            verify_step(dlg, -1, run);
            post_key(focused_window(sh, dlg), VK_ESCAPE);
        }
    }
    // Gives the modal call 3 seconds to return, then posts a cancel command, which does not depend
    // on focus or on the message hook. If that has no effect either, the watchdog remains.
    if (WaitForSingleObject(sh.closed, 3000) != WAIT_OBJECT_0) {
        run.failures.push_back("the dialog is still open after the steps; cancelling it");
        PostMessageA(dlg, WM_COMMAND, IDCANCEL, 0);
    }
    // The hook goes first: while installed, marker_proc may still run on the dialog thread and use
    // the event handle closed next.
    if (marker_hook) UnhookWindowsHookEx(marker_hook);
    CloseHandle(marker_seen);
    marker_hook = nullptr;
    marker_seen = nullptr;
    return 0;
}

struct Watch {
    HANDLE closed;
    unsigned timeout_ms;
};

DWORD WINAPI watchdog_main(void* parameter) {
    auto& w = *static_cast<Watch*>(parameter);
    if (WaitForSingleObject(w.closed, w.timeout_ms) != WAIT_OBJECT_0) {
        std::printf("FAIL [dialog] still open after %u ms: ending the test host\n", w.timeout_ms);
        // TerminateProcess skips the normal exit handling of the C runtime, so buffered output
        // would be lost without the flush.
        std::fflush(stdout);
        TerminateProcess(GetCurrentProcess(), 3);
    }
    return 0;
}

}  // namespace

int drive(Run& run, int (*open)(void*), void* context, unsigned timeout_ms) {
    // The calling thread is recorded as the dialog's owner, so open must create the dialog on this
    // thread. The event is manual-reset: once set it stays set for both threads and for every
    // later is_closed.
    Shared sh{&run, CreateEventA(nullptr, TRUE, FALSE, nullptr), GetCurrentThreadId()};
    Watch watch{sh.closed, timeout_ms};
    // Both threads start before open because that call blocks until the dialog is gone. The
    // watchdog's time therefore includes whatever open does before the dialog appears.
    HANDLE watchdog = CreateThread(nullptr, 0, watchdog_main, &watch, 0, nullptr);
    HANDLE driver = CreateThread(nullptr, 0, driver_main, &sh, 0, nullptr);
    const int result = open(context);
    SetEvent(sh.closed);
    // Both joins are needed before returning: the threads hold pointers to locals of this
    // function, and the driver may still be adding to run.failures.
    WaitForSingleObject(driver, INFINITE);
    WaitForSingleObject(watchdog, INFINITE);
    CloseHandle(driver);
    CloseHandle(watchdog);
    CloseHandle(sh.closed);
    return result;
}

bool parse_actions(const std::string& script, std::vector<Action>& actions, std::string& why) {
    actions.clear();
    std::size_t at = 0;
    while (at <= script.size()) {
        std::size_t end = script.find(';', at);
        if (end == std::string::npos) end = script.size();
        std::string item = script.substr(at, end - at);
        at = end + 1;
        const std::size_t first = item.find_first_not_of(' ');
        if (first == std::string::npos) continue;
        item = item.substr(first, item.find_last_not_of(' ') - first + 1);
        const std::size_t space = item.find(' ');
        const std::string verb = item.substr(0, space);
        std::string rest = space == std::string::npos ? "" : item.substr(space + 1);
        Action a{};
        a.act = Act::esc;
        bool known = false;
        for (int k = 0; k < int(sizeof act_names / sizeof act_names[0]); ++k)
            if (verb == act_names[k]) a.act = Act(k), known = true;
        if (!known) {
            why = "unknown action \"" + item + "\"";
            return false;
        }
        if (a.act != Act::esc) {
            const std::size_t gap = rest.find(' ');
            a.id = std::atoi(rest.substr(0, gap).c_str());
            rest = gap == std::string::npos ? "" : rest.substr(gap + 1);
            if (a.act == Act::move)
                a.value = std::atoi(rest.c_str());
            else
                a.text = rest;
        }
        actions.push_back(a);
    }
    return true;
}

}  // namespace dialog
