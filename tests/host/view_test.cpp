// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <string>

#include "host/module/plugin_host.h"
#include "host/module/velvane_settings.h"
#include "plugin/denoise_state.h"
#include "tests/support/module_paths.h"

namespace {

// --view goes through the module's settings dialog. Its number fields stop
// at 100, so the settings beyond that show what comes back from before the
// dialog; only the view changes.
TEST(SelectView, SetsOneViewThroughTheDialogAndKeepsEveryOtherSetting) {
    struct Case {
        host::View view;
        const char* flags;  // source, compensated, compensated next
        bool denoised;
    };
    const Case cases[] = {
        {host::View::source, "1, 0, 0", false},
        {host::View::compensated, "0, 1, 0", false},
        {host::View::compensated_next, "0, 0, 1", false},
        {host::View::denoised, "0, 0, 0", true},
        {host::View::settings, "1, 1, 1", true},
    };
    for (const char* module_path : {denoising_module, tessfold_module}) {
        host::PluginModule module(module_path);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(module_path) + " " + c.flags);
            host::FilterInstance instance(module);
            instance.apply_script("Config(150, 1, 1, 1, \"l\\\\x\", 1, 1, 1, 1, \"v\", 1, 400)");
            host::select_view(instance, c.view);
            EXPECT_EQ(instance.settings_text(), std::string("Config(150, 1, 1, 1, \"l\\\\x\", ") +
                                                    c.flags + ", 1, \"v\", 1, 400)");
            EXPECT_EQ(static_cast<const DenoiseState*>(instance.record())->settings.show_denoised,
                      c.denoised ? 1 : 0);
        }
    }
}

}  // namespace
