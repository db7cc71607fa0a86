// SPDX-License-Identifier: GPL-2.0-or-later
#include "plugin/dialog.h"

#include "platform/win32/win32.h"
#include "plugin/denoise_state.h"
#include "plugin/dialog_ids.h"

std::uint8_t slider_guard = 0;

INT_PTR CALLBACK settings_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

namespace {

constexpr int settings_dialog_id = IDD_VELVANE_SETTINGS;

enum ControlId : int {
    ok_button = IDOK,
    cancel_button = IDCANCEL,
    show_source_radio = IDC_SHOW_SOURCE,
    compensated_next_radio = IDC_COMPENSATED_NEXT,
    compensated_prev_radio = IDC_COMPENSATED_PREV,
    denoised_radio = IDC_DENOISED,
    quality_edit = IDC_QUALITY_EDIT,
    write_log_check = IDC_WRITE_LOG,
    log_path_edit = IDC_LOG_PATH,
    vector_file_check = IDC_VECTOR_FILE,
    vector_path_edit = IDC_VECTOR_PATH,
    quality_trackbar = IDC_QUALITY_TRACKBAR,
    quality_updown = IDC_QUALITY_UPDOWN,
    read_vectors_check = IDC_READ_VECTORS,
    strength_trackbar = IDC_STRENGTH_TRACKBAR,
    strength_edit = IDC_STRENGTH_EDIT,
    strength_updown = IDC_STRENGTH_UPDOWN,
    draw_nothing_check = IDC_DRAW_NOTHING,
    half_pixel_check = IDC_HALF_PIXEL,
};

// A trackbar, the edit showing its number and the up-down stepping it.
struct Slider {
    // Control ids, not window handles: each use looks the window up in the dialog at hand.
    int trackbar, edit, updown;
};
constexpr Slider quality_slider{quality_trackbar, quality_edit, quality_updown};
constexpr Slider strength_slider{strength_trackbar, strength_edit, strength_updown};

// Usable only after init_dialog has stored the pointer; before that the user data is zero.
DenoiseState& record_of(HWND dialog) {
    return *reinterpret_cast<DenoiseState*>(GetWindowLongPtrA(dialog, DWLP_USER));
}

// Reads unsigned and ignores the success flag, so an empty edit or one without a number counts as
// 0.
UINT edit_number(HWND dialog, int edit) { return GetDlgItemInt(dialog, edit, nullptr, FALSE); }

std::uint8_t checked(HWND dialog, int id) {
    return IsDlgButtonChecked(dialog, id) == BST_CHECKED ? 1 : 0;
}

// Gives the trackbar and the up-down the same 0..100 range that edit_updated enforces. It has to
// run before the numbers are written, because a trackbar confines each new position to its current
// range.
void set_up_slider(HWND dialog, const Slider& s) {
    HWND trackbar = GetDlgItem(dialog, s.trackbar);
    SendMessageA(trackbar, TBM_SETRANGEMIN, TRUE, 0);
    SendMessageA(trackbar, TBM_SETRANGEMAX, TRUE, 100);
    SendMessageA(trackbar, TBM_SETLINESIZE, 0, 1);
    SendMessageA(trackbar, TBM_SETPAGESIZE, 0, 5);
    SendMessageA(trackbar, TBM_SETTICFREQ, 5, 0);
    SendMessageA(GetDlgItem(dialog, s.updown), UDM_SETRANGE32, 0, 100);
}

// The edit's text changed: keep its number within 0..100 (rewriting the
// edit runs this again, nested, on the clamped text) and move the trackbar.
void edit_updated(HWND dialog, const Slider& s) {
    // The signed view catches a negative setting that was written as unsigned: -5 is shown as
    // 4294967291, reads back here as -5 and is replaced by 0.
    const auto v = std::int32_t(edit_number(dialog, s.edit));
    if (v > 100)
        SetDlgItemInt(dialog, s.edit, 100, FALSE);
    else if (v < 0)
        SetDlgItemInt(dialog, s.edit, 0, FALSE);
    // Raised only after the clamping above, because the nested run that a rewrite causes ends by
    // clearing the flag.
    slider_guard = 1;
    // The edit is read again instead of using v, which is out of date once the text was clamped.
    SendMessageA(GetDlgItem(dialog, s.trackbar), TBM_SETPOS, TRUE,
                 LPARAM(edit_number(dialog, s.edit)));
    slider_guard = 0;
}

// The trackbar notified (it moved, or it paints): show its position in the
// edit. A trackbar notifies at every paint, so the edit is rewritten only
// when its number differs: rewriting it would move the caret to the start
// under the user's typing, and set the text again at every repaint.
void trackbar_notified(HWND dialog, const Slider& s) {
    if (slider_guard) return;
    const auto position = UINT(SendMessageA(GetDlgItem(dialog, s.trackbar), TBM_GETPOS, 0, 0));
    if (edit_number(dialog, s.edit) != position) SetDlgItemInt(dialog, s.edit, position, FALSE);
}

void init_dialog(HWND dialog, DenoiseState& record) {
    SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(&record));
    const PipelineSettings& s = record.settings;
    set_up_slider(dialog, quality_slider);
    set_up_slider(dialog, strength_slider);
    const int view = s.show_compensated_next ? compensated_next_radio
                     : s.show_compensated    ? compensated_prev_radio
                     : s.show_denoised       ? denoised_radio
                                             : show_source_radio;
    CheckRadioButton(dialog, show_source_radio, denoised_radio, view);
    CheckDlgButton(dialog, draw_nothing_check, s.draw_nothing ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, write_log_check, s.write_log ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(dialog, half_pixel_check, s.half_pixel ? BST_CHECKED : BST_UNCHECKED);
    // Written as unsigned numbers; their EN_UPDATE clamps them and places
    // the trackbars.
    SetDlgItemInt(dialog, quality_edit, s.me_quality, FALSE);
    SetDlgItemInt(dialog, strength_edit, UINT(s.denoise_strength), FALSE);
    SetDlgItemTextA(dialog, log_path_edit, s.log_path);
    CheckDlgButton(dialog, vector_file_check, s.use_vector_file ? BST_CHECKED : BST_UNCHECKED);
    SetDlgItemTextA(dialog, vector_path_edit, s.vector_path);
    CheckDlgButton(dialog, read_vectors_check, s.read_vectors ? BST_CHECKED : BST_UNCHECKED);
}

void store_settings(HWND dialog, DenoiseState& record) {
    PipelineSettings& s = record.settings;
    s.show_compensated = checked(dialog, compensated_prev_radio);
    s.show_compensated_next = checked(dialog, compensated_next_radio);
    s.show_source = checked(dialog, show_source_radio);
    s.show_denoised = checked(dialog, denoised_radio);
    s.me_quality = std::uint8_t(edit_number(dialog, quality_edit));
    s.denoise_strength = std::int32_t(edit_number(dialog, strength_edit));
    s.write_log = checked(dialog, write_log_check);
    s.draw_nothing = checked(dialog, draw_nothing_check);
    s.half_pixel = checked(dialog, half_pixel_check);
    GetDlgItemTextA(dialog, log_path_edit, s.log_path, path_capacity);
    s.use_vector_file = checked(dialog, vector_file_check);
    GetDlgItemTextA(dialog, vector_path_edit, s.vector_path, path_capacity);
    s.read_vectors = checked(dialog, read_vectors_check);
}

}  // namespace

INT_PTR CALLBACK settings_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_INITDIALOG: init_dialog(dialog, *reinterpret_cast<DenoiseState*>(lparam)); return 1;
    case WM_NOTIFY:
        // Any notification of a trackbar, whatever its code.
        if (wparam == WPARAM(quality_trackbar))
            trackbar_notified(dialog, quality_slider);
        else if (wparam == WPARAM(strength_trackbar))
            trackbar_notified(dialog, strength_slider);
        return 0;
    case WM_COMMAND: {
        const int id = LOWORD(wparam);
        const int code = HIWORD(wparam);
        if (id == ok_button) {
            store_settings(dialog, record_of(dialog));
            EndDialog(dialog, 0);
            return 1;
        }
        if (id == cancel_button) {
            EndDialog(dialog, 1);
            return 0;
        }
        if (code == EN_UPDATE && id == quality_edit) edit_updated(dialog, quality_slider);
        if (code == EN_UPDATE && id == strength_edit) edit_updated(dialog, strength_slider);
        return 1;
    }
    default: return 0;
    }
}

int run_settings_dialog(void* module_instance, void* parent, DenoiseState* state) {
    // Blocks until EndDialog is called, so state must stay valid for the whole call.
    return int(DialogBoxParamA(static_cast<HINSTANCE>(module_instance),
                               MAKEINTRESOURCEA(settings_dialog_id), static_cast<HWND>(parent),
                               settings_dialog_proc, reinterpret_cast<LPARAM>(state)));
}
