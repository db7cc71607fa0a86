// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/win32/dialog_template.h"

namespace win32_layer {

namespace {
// Defines dialog_templates[] from the resource script.
#include "velvane_rc_dialogs.inc"
}  // namespace

const DialogTemplate* find_dialog_template(int id) {
    for (const DialogTemplate& t : dialog_templates)
        if (t.id == id) return &t;
    return nullptr;
}

}  // namespace win32_layer
