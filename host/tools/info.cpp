// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/tools/info.h"

#include <cstdio>

#include "host/module/plugin_host.h"
#include "host/module/script_line.h"
#include "host/module/velvane_settings.h"

namespace host {

int info_command(const std::string& path) {
    PluginModule module(path);
    FilterInstance instance(module);
    std::printf("name: %s\ndescription: %s\nmaker: %s\nsettings: %s\n", module.definition().name,
                module.definition().description, module.definition().maker,
                instance.settings_text().c_str());
    if (!is_velvane(module)) return 0;
    const std::vector<std::string> lines = describe_fields(
        parse_script_line(instance.settings_text()));
    if (lines.empty()) return 0;
    std::printf("fields of the settings line, in order (default, what the dialog gives):\n");
    for (const std::string& line : lines) std::printf("  %s\n", line.c_str());
    return 0;
}

}  // namespace host
