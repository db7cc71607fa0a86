// SPDX-License-Identifier: GPL-2.0-or-later
// The part of the Win32 dialog services the settings dialog uses, for builds
// without Windows: the same names, types and values as the platform's
// documented interface, backed by a small in-memory dialog engine
// (dialog_layer.cpp). Only what the dialog code needs is here.
#pragma once

#include <cstdint>

using BOOL = int;
using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = unsigned int;
using LONG = std::int32_t;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using DWORD_PTR = std::uintptr_t;
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;
using LPSTR = char*;
using LPCSTR = const char*;

// Left incomplete here, so an HWND can be passed and compared but not dereferenced. Its tag
// differs from HINSTANCE__, so the compiler rejects a window handle where a module handle is
// expected.
struct HWND__;
using HWND = HWND__*;
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
using HDC = void*;

#define CALLBACK

using DLGPROC = INT_PTR (*)(HWND, UINT, WPARAM, LPARAM);

inline constexpr BOOL FALSE = 0;
inline constexpr BOOL TRUE = 1;

// The parameter is pointer-wide so that a whole WPARAM or LPARAM fits; the mask drops everything
// above bit 15.
inline constexpr WORD LOWORD(DWORD_PTR v) { return WORD(v & 0xffff); }
// The mask matters on 64-bit builds, where bits above 31 survive the shift. The result is
// unsigned: a packed -1 comes back as 65535 unless the caller casts it to a signed 16-bit type.
inline constexpr WORD HIWORD(DWORD_PTR v) { return WORD((v >> 16) & 0xffff); }
// Both halves widen to DWORD before the shift. A bare WORD would promote to int, and a high half
// of 0x8000 or more would reach its sign bit. Control id 1010 (0x03f2) with EN_CHANGE gives
// 0x030003f2.
inline constexpr WPARAM MAKEWPARAM(WORD low, WORD high) {
    return WPARAM(DWORD(low) | DWORD(high) << 16);
}
// An integer resource name travels as a pointer whose value is below 0x10000.
inline LPCSTR MAKEINTRESOURCEA(WORD id) { return reinterpret_cast<LPCSTR>(ULONG_PTR(id)); }
// Looks only at the pointer's value, without reading through it: 0xffff counts as an id, 0x10000
// as a string. Null passes too, as id 0.
inline bool IS_INTRESOURCE(const void* name) {
    return (reinterpret_cast<ULONG_PTR>(name) >> 16) == 0;
}

struct RECT {
    LONG left, top, right, bottom;
};

// Common head of the notification records below. It must stay their first member, because a
// WM_NOTIFY handler reads lParam as NMHDR first and casts to the larger record once `code` tells
// which one it is.
struct NMHDR {
    HWND hwndFrom;
    UINT_PTR idFrom;
    UINT code;
};

struct NMCUSTOMDRAW {
    NMHDR hdr;
    DWORD dwDrawStage;
    HDC hdc;
    RECT rc;
    DWORD_PTR dwItemSpec;
    UINT uItemState;
    LPARAM lItemlParam;
};

struct NMUPDOWN {
    NMHDR hdr;
    int iPos;
    int iDelta;
};

// Window and dialog styles.
inline constexpr DWORD WS_POPUP = 0x80000000u;
inline constexpr DWORD WS_CHILD = 0x40000000u;
inline constexpr DWORD WS_VISIBLE = 0x10000000u;
inline constexpr DWORD WS_DISABLED = 0x08000000u;
// Two bits, one of them WS_BORDER. Test for a caption with (style & WS_CAPTION) == WS_CAPTION,
// since a plain nonzero test also accepts a window that only has a border.
inline constexpr DWORD WS_CAPTION = 0x00c00000u;
inline constexpr DWORD WS_BORDER = 0x00800000u;
inline constexpr DWORD WS_SYSMENU = 0x00080000u;
inline constexpr DWORD WS_GROUP = 0x00020000u;
inline constexpr DWORD WS_TABSTOP = 0x00010000u;
inline constexpr DWORD DS_SETFONT = 0x40;
inline constexpr DWORD DS_MODALFRAME = 0x80;

// Control styles.
inline constexpr DWORD BS_PUSHBUTTON = 0x0;
inline constexpr DWORD BS_DEFPUSHBUTTON = 0x1;
inline constexpr DWORD BS_CHECKBOX = 0x2;
inline constexpr DWORD BS_AUTOCHECKBOX = 0x3;
inline constexpr DWORD BS_RADIOBUTTON = 0x4;
inline constexpr DWORD BS_GROUPBOX = 0x7;
inline constexpr DWORD BS_AUTORADIOBUTTON = 0x9;
// Button types are numbers, not flags, so mask first and compare for equality. BS_GROUPBOX (7)
// contains the bit of BS_CHECKBOX (2), and a bit test would confuse them.
inline constexpr DWORD BS_TYPEMASK = 0xf;
inline constexpr DWORD ES_LEFT = 0x0;
inline constexpr DWORD ES_AUTOHSCROLL = 0x80;
inline constexpr DWORD ES_NUMBER = 0x2000;
inline constexpr DWORD SS_LEFT = 0x0;
inline constexpr DWORD TBS_AUTOTICKS = 0x1;
inline constexpr DWORD TBS_VERT = 0x2;
inline constexpr DWORD TBS_TOP = 0x4;
inline constexpr DWORD UDS_WRAP = 0x1;
inline constexpr DWORD UDS_SETBUDDYINT = 0x2;
inline constexpr DWORD UDS_ALIGNRIGHT = 0x4;
inline constexpr DWORD UDS_ALIGNLEFT = 0x8;
// The buddy is the preceding control in z-order, so the order of controls in the template decides
// which edit the up-down drives.
inline constexpr DWORD UDS_AUTOBUDDY = 0x10;
inline constexpr DWORD UDS_ARROWKEYS = 0x20;
inline constexpr DWORD UDS_HORZ = 0x40;
inline constexpr DWORD UDS_NOTHOUSANDS = 0x80;
inline constexpr DWORD UDS_HOTTRACK = 0x100;

// Messages.
inline constexpr UINT WM_SETTEXT = 0x000c;
inline constexpr UINT WM_GETTEXT = 0x000d;
inline constexpr UINT WM_GETTEXTLENGTH = 0x000e;
inline constexpr UINT WM_NOTIFY = 0x004e;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_HSCROLL = 0x0114;
inline constexpr UINT WM_VSCROLL = 0x0115;
// Values from here up belong to each window class, so the TBM_ and UDM_ messages mean something
// only to a trackbar or an up-down respectively.
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT BM_GETCHECK = 0x00f0;
inline constexpr UINT BM_SETCHECK = 0x00f1;
inline constexpr UINT BM_CLICK = 0x00f5;
inline constexpr UINT EM_GETSEL = 0x00b0;
inline constexpr UINT EM_SETSEL = 0x00b1;
inline constexpr UINT TBM_GETPOS = WM_USER;
inline constexpr UINT TBM_GETRANGEMIN = WM_USER + 1;
inline constexpr UINT TBM_GETRANGEMAX = WM_USER + 2;
inline constexpr UINT TBM_SETPOS = WM_USER + 5;
inline constexpr UINT TBM_SETRANGEMIN = WM_USER + 7;
inline constexpr UINT TBM_SETRANGEMAX = WM_USER + 8;
inline constexpr UINT TBM_SETTICFREQ = WM_USER + 20;
inline constexpr UINT TBM_SETPAGESIZE = WM_USER + 21;
inline constexpr UINT TBM_GETPAGESIZE = WM_USER + 22;
inline constexpr UINT TBM_SETLINESIZE = WM_USER + 23;
inline constexpr UINT TBM_GETLINESIZE = WM_USER + 24;
inline constexpr UINT UDM_GETBUDDY = WM_USER + 106;
inline constexpr UINT UDM_SETRANGE32 = WM_USER + 111;
inline constexpr UINT UDM_GETRANGE32 = WM_USER + 112;
inline constexpr UINT UDM_SETPOS32 = WM_USER + 113;
inline constexpr UINT UDM_GETPOS32 = WM_USER + 114;

// Notification codes.
inline constexpr WORD BN_CLICKED = 0;
inline constexpr WORD EN_SETFOCUS = 0x0100;
inline constexpr WORD EN_KILLFOCUS = 0x0200;
// On Windows this also follows text set by program, so a handler that writes to the same edit is
// entered again and needs a guard.
inline constexpr WORD EN_CHANGE = 0x0300;
inline constexpr WORD EN_UPDATE = 0x0400;
// Unsigned wraparound gives 0xfffffff4, matching the unsigned `code` field of NMHDR.
inline constexpr UINT NM_CUSTOMDRAW = 0u - 12u;
inline constexpr UINT UDN_DELTAPOS = 0u - 722u;
inline constexpr DWORD CDDS_PREPAINT = 0x1;
// Scroll codes arrive in the low word of WM_HSCROLL or WM_VSCROLL. The high word carries a
// position for the two thumb codes only, cut to 16 bits; TBM_GETPOS returns it whole.
inline constexpr WORD TB_THUMBPOSITION = 4;
inline constexpr WORD TB_THUMBTRACK = 5;
inline constexpr WORD TB_ENDTRACK = 8;
inline constexpr WORD SB_THUMBPOSITION = 4;
inline constexpr WORD SB_ENDSCROLL = 8;

inline constexpr UINT BST_UNCHECKED = 0;
inline constexpr UINT BST_CHECKED = 1;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

// Dialog window slots: the message result, the procedure, and one for the
// dialog's own use, each a pointer wide. The 32-bit indexes name the same
// slots for 32-bit code, where a pointer fits in a LONG.
inline constexpr int DWLP_MSGRESULT = 0;
// Offsets follow pointer size: 8 and then 16 for DWLP_USER on 64-bit builds, 4 and 8 on 32-bit
// ones. DWL_USER therefore equals DWLP_DLGPROC on 64-bit, and the two families must not be mixed.
inline constexpr int DWLP_DLGPROC = int(sizeof(LRESULT));
inline constexpr int DWLP_USER = DWLP_DLGPROC + int(sizeof(DLGPROC));
inline constexpr int DWL_MSGRESULT = 0;
inline constexpr int DWL_DLGPROC = 4;
inline constexpr int DWL_USER = 8;

INT_PTR DialogBoxParamA(HINSTANCE instance, LPCSTR template_name, HWND parent, DLGPROC procedure,
                        LPARAM init_param);
BOOL EndDialog(HWND dialog, INT_PTR result);
HWND GetDlgItem(HWND dialog, int id);
LRESULT SendMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// The LONG versions keep 32 bits, as on Windows; a pointer needs the _Ptr ones.
LONG GetWindowLongA(HWND window, int index);
LONG SetWindowLongA(HWND window, int index, LONG value);
LONG_PTR GetWindowLongPtrA(HWND window, int index);
LONG_PTR SetWindowLongPtrA(HWND window, int index, LONG_PTR value);
BOOL CheckRadioButton(HWND dialog, int first_id, int last_id, int check_id);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL is_signed);
// A result of 0 is ambiguous on its own; `translated` tells a real zero from text that is not a
// number.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL is_signed);
BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int buffer_size);
BOOL EnableWindow(HWND window, BOOL enable);
BOOL IsWindowEnabled(HWND window);
