// SPDX-License-Identifier: GPL-2.0-or-later
// What the host knows of the Velvane filter's own settings: whether a module
// is Velvane, what a settings line asks that the dialog would not give
// (checked before the run, since Config itself reports nothing), and the
// output view set through its dialog.
#pragma once

#include <string>
#include <vector>

#include "host/module/plugin_host.h"
#include "plugin/dialog_ids.h"
#include "plugin/settings_fields.h"

namespace host {

// One warning per field of a Velvane Config call: a quality or strength
// outside the dialog's 0..100, a flag other than 0 or 1 (each still passed
// on, as Config stores it), and a file name longer than the 49 characters
// the settings keep. Empty for any other command.
std::vector<std::string> config_warnings(const ScriptCall& call);

// One line per field of a Velvane Config call, in order: its number, name,
// the value in `call` (a new instance's line gives the defaults) and what
// the dialog gives. Empty for any other command.
std::vector<std::string> describe_fields(const ScriptCall& call);

// True for Velvane's own Config line: its name and the kinds of its fields.
bool is_velvane_config(const ScriptCall& call);

// The file of its own that the instance's settings have it read or write as
// one sequence of frames ("the motion-vector file", "the statistics log"), or
// empty: such a filter cannot be run in segments.
std::string sequence_file(FilterInstance& instance);

// Sets the denoise strength through Config, every other setting kept.
void set_strength(FilterInstance& instance, int strength);

// True for a module that registers the Velvane filter: only its settings
// mean what the host knows of them.
bool is_velvane(const PluginModule& module);

enum class View { settings, source, compensated, compensated_next, denoised };

// Selects one output view through the module's settings dialog, as a user
// would (its radio group sets exactly one of the four view flags); every
// other setting stays. View::settings leaves the settings alone.
void select_view(FilterInstance& instance, View view);

}  // namespace host
