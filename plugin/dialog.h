// The settings dialog "Denoiser Properties" (resource 9).
#pragma once

struct DenoiseState;

// Runs the dialog modally for state; 0 after OK, 1 after Cancel, or the
// failure value of the modal call when the dialog cannot be created.
int run_settings_dialog(void* module_instance, void* parent, DenoiseState* state);
