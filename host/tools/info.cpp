#include "host/tools/info.h"

#include <cstdio>

#include "host/module/plugin_host.h"

namespace host {

int info_command(const std::string& path) {
    PluginModule module(path);
    FilterInstance instance(module);
    std::printf("name: %s\ndescription: %s\nmaker: %s\nsettings: %s\n", module.definition().name,
                module.definition().description, module.definition().maker,
                instance.settings_text().c_str());
    return 0;
}

}  // namespace host
