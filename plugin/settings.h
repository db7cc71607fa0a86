// SPDX-License-Identifier: GPL-2.0-or-later
// The Config script command and the settings text that reproduces it.
#pragma once

#include "plugin/host_interface.h"

#include "plugin/denoise_state.h"
#include "plugin/settings_fields.h"

inline constexpr const char* config_signature = velvane_settings::signature.text;

void config_command(void* interpreter, void* activation, vd::ScriptArgument* args, int count);
bool settings_text(vd::FilterActivation* fa, const vd::HostFunctions* host, char* buffer,
                   int buffer_length);
// The text for a bare record; returns the length it would have uncut.
int format_settings(const DenoiseState& state, char* buffer, int buffer_length);
// Copies at most 49 characters and the terminator into a path field.
void copy_path(char (&field)[path_capacity], const char* text);
