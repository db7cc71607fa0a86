#include <cstdio>
#include <string>

#include "host/plugin_host.h"

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "info") {
        try {
            host::PluginModule module(argv[2]);
            host::FilterInstance instance(module);
            std::printf("name: %s\ndescription: %s\nmaker: %s\nsettings: %s\n",
                        module.definition().name, module.definition().description,
                        module.definition().maker, instance.settings_text().c_str());
            return 0;
        } catch (const host::HostError& e) {
            std::fprintf(stderr, "velvane: %s\n", e.what());
            return 1;
        }
    }
    std::fprintf(stderr, "usage: velvane info MODULE\n");
    return 2;
}
