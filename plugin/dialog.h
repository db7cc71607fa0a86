// SPDX-License-Identifier: GPL-2.0-or-later
// The settings dialog "Denoiser Properties" (resource 9).
#pragma once

#include <cstdint>

struct DenoiseState;

// Set only while the dialog moves a trackbar to the number in its edit, so
// the trackbar's notifications do not write back into the edit meanwhile.
// One flag for every dialog of the module.
extern std::uint8_t slider_guard;

// Runs the dialog modally for state; 0 after OK, 1 after Cancel, or the
// failure value of the modal call when the dialog cannot be created.
int run_settings_dialog(void* module_instance, void* parent, DenoiseState* state);
