// SPDX-License-Identifier: GPL-2.0-or-later
// Writes the outputs of every processing scenario with the Linux modules into
// the working folder; the Windows test host compares its own with them.
//   velvane_windows_reference INPUT.raw
#include <cstdio>

#include "tests/windows/scenarios.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s INPUT.raw\n", argv[0]);
        return 2;
    }
    try {
        scenarios::Clip clip;
        std::string why;
        if (!scenarios::read_clip(argv[1], clip, why)) {
            std::fprintf(stderr, "%s\n", why.c_str());
            return 1;
        }
        host::PluginModule denoising(VELVANE_DENOISING_PATH), tessfold(VELVANE_TESSFOLD_PATH);
        const auto results = scenarios::run_table(denoising, "Denoising", tessfold, "Tessfold",
                                                  clip, scenarios::default_placement());
        std::size_t files = 0;
        for (const auto& r : results) files += r.outcome.outputs.size();
        std::printf("reference: %zu runs, %zu files\n", results.size(), files);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
