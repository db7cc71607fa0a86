// What a settings line for the Velvane filter asks that the dialog would not
// give: checked before the run, since Config itself reports nothing.
#pragma once

#include <string>
#include <vector>

#include "host/plugin_host.h"

namespace host {

// One warning per field of a Velvane Config call: a quality or strength
// outside the dialog's 0..100, a flag other than 0 or 1 (each still passed
// on, as Config stores it), and a file name longer than the 49 characters
// the settings keep. Empty for any other command.
std::vector<std::string> config_warnings(const ScriptCall& call);

}  // namespace host
