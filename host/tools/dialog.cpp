// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/tools/dialog.h"

#include <cstdio>
#include <string>
#include <vector>

#include "host/module/plugin_host.h"
#include "host/module/velvane_settings.h"
#include "host/run/pass.h"
#include "plugin/dialog_ids.h"
#include "platform/win32/scripted_desktop.h"

namespace {

const char* const usage =
    "usage: velvane dialog --module PATH [--config 'Config(...)'] [--steps] --actions SCRIPT\n"
    "  SCRIPT: actions separated by ';': type ID TEXT, clear ID, set ID TEXT, click ID,\n"
    "  move ID POS, up ID, down ID, esc. When the actions run out, Esc closes the dialog.\n"
    "  Prints the dialog result, the settings text and show_denoised afterwards;\n"
    "  --steps also prints the edits, trackbars and checked buttons after every step.\n";

// Whether the dialog opens with the denoised view chosen: the dialog opened
// once more and closed with Esc, which keeps the settings.
int denoised_view_chosen(host::FilterInstance& instance) {
    int checked = -1;
    scripted::Desktop desktop;
    desktop.context = &checked;
    desktop.observe = [](void* context, const scripted::Snapshot& s) {
        if (s.step != 0) return;
        for (int i = 0; i < s.control_count; ++i)
            if (s.controls[i].id == IDC_DENOISED)
                *static_cast<int*>(context) = s.controls[i].checked == 1 ? 1 : 0;
    };
    instance.config(&desktop);
    return checked;
}

void print_step(void*, const scripted::Snapshot& s) {
    std::printf("step %d:", s.step);
    for (int i = 0; i < s.control_count; ++i) {
        const scripted::ControlView& c = s.controls[i];
        if (c.kind == scripted::ControlKind::edit)
            std::printf(" %d='%s'", c.id, c.text);
        else if (c.kind == scripted::ControlKind::trackbar)
            std::printf(" %d=%d", c.id, c.position);
        else if (c.kind == scripted::ControlKind::button && c.checked)
            std::printf(" %d=checked", c.id);
    }
    std::printf("\n");
}

}  // namespace

int host::dialog_refuses(const std::string& argument) {
    std::fprintf(stderr, "velvane dialog: unexpected argument '%s'\n%s", argument.c_str(), usage);
    return 2;
}

int host::dialog_command(const DialogCommand& command) {
    const std::string& module_path = command.module;
    const std::string& config = command.config;
    const std::string& script = command.actions;
    const bool steps = command.steps;
    if (module_path.empty() || !command.have_actions) {
        std::fputs(usage, stderr);
        return 2;
    }

    std::vector<scripted::Action> actions;
    std::vector<std::string> texts;
    std::string error;
    if (!scripted::parse_actions(script, actions, texts, error)) {
        std::fprintf(stderr, "velvane dialog: %s\n", error.c_str());
        return 2;
    }
    try {
        host::PluginModule module(module_path);
        host::FilterInstance instance(module);
        if (!config.empty()) instance.apply_script(config);
        scripted::Desktop desktop;
        desktop.actions = actions.data();
        desktop.action_count = int(actions.size());
        if (steps) desktop.observe = print_step;
        // The scripted desktop stands in for the parent window.
        const int result = instance.config(&desktop);
        std::printf("result: %d\nsettings: %s\nshow_denoised: %d\n", result,
                    instance.settings_text().c_str(), denoised_view_chosen(instance));
        if (desktop.counters.runaway)
            std::fprintf(stderr, "velvane dialog: the dialog did not settle\n");
        return result < 0 || desktop.counters.runaway ? 1 : 0;
    } catch (const host::ScriptEscapeError& e) {
        std::fprintf(stderr, "velvane dialog: --config: %s\n", e.what());
        return 2;
    } catch (const host::HostError& e) {
        std::fprintf(stderr, "velvane dialog: %s\n", e.what());
        return 1;
    }
}
