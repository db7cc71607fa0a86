// SPDX-License-Identifier: GPL-2.0-or-later
// Dialog templates of the module's resource script, as the engine reads
// them. The table is generated at build time from plugin/velvane.rc, so the
// dialog off Windows is the one the resource compiler builds on Windows.
#pragma once

#include "platform/win32/dialog_layer.h"

namespace win32_layer {

// One control statement: CONTROL text, id, class, style, x, y, w, h[, exstyle].
// `style` already holds WS_CHILD | WS_VISIBLE, which the resource compiler
// adds to every control.
struct ControlTemplate {
    const char* text;
    int id;
    const char* class_name;
    DWORD style;
    DWORD ex_style;
    int x, y, width, height;  // dialog units
};

struct DialogTemplate {
    int id;
    const char* caption;
    DWORD style;
    DWORD ex_style;
    int x, y, width, height;  // dialog units
    const char* font_name;
    int font_size;  // points
    const ControlTemplate* controls;
    int control_count;
};

// The dialog with this resource id, or null.
const DialogTemplate* find_dialog_template(int id);

}  // namespace win32_layer
