#include "host/module/velvane_settings.h"

#include <cstring>

#include "platform/win32/scripted_desktop.h"

namespace host {
namespace {

// Config's twelve arguments, by the names the README and the dialog use.
enum class Kind { quality, flag, name, strength };
struct Field {
    const char* name;
    Kind kind;
};
constexpr Field fields[12] = {
    {"quality", Kind::quality},         {"half-pixel", Kind::flag},
    {"draw nothing", Kind::flag},       {"write log", Kind::flag},
    {"log file", Kind::name},           {"show source", Kind::flag},
    {"show compensated", Kind::flag},   {"show compensated from next", Kind::flag},
    {"use vector file", Kind::flag},    {"vector file", Kind::name},
    {"read vectors", Kind::flag},       {"strength", Kind::strength},
};

constexpr std::size_t kept_name_length = 49;

}  // namespace

std::vector<std::string> config_warnings(const ScriptCall& call) {
    std::vector<std::string> out;
    if (call.name != "Config" || call.kinds != std::vector<char>{'i', 'i', 'i', 'i', 's', 'i', 'i',
                                                                  'i', 'i', 's', 'i', 'i'})
        return out;
    for (std::size_t k = 0; k < 12; ++k) {
        const Field& f = fields[k];
        const long long v = call.integers[k];
        const std::string value = std::to_string(v);
        switch (f.kind) {
            case Kind::quality:
                if (v < 0 || v > 100)
                    out.push_back(std::string(f.name) + " " + value +
                                  " is outside the dialog's 0..100; Config keeps its low 8 bits, " +
                                  std::to_string(v & 255));
                break;
            case Kind::strength:
                if (v < 0 || v > 100)
                    out.push_back(std::string(f.name) + " " + value +
                                  " is outside the dialog's 0..100; Config takes it as it is");
                break;
            case Kind::flag:
                if (v != 0 && v != 1)
                    out.push_back(std::string(f.name) + " " + value +
                                  " is not 0 or 1; Config takes it as 1");
                break;
            case Kind::name: {
                const std::string& text = call.strings[k];
                if (text.size() > kept_name_length)
                    out.push_back(std::string(f.name) + " name has " + std::to_string(text.size()) +
                                  " characters; the settings keep 49, so the run uses \"" +
                                  text.substr(0, kept_name_length) + "\"");
                break;
            }
        }
    }
    return out;
}

bool is_velvane(const PluginModule& module) {
    const char* name = module.definition().name;
    return name && std::strcmp(name, "Velvane") == 0;
}

void select_view(FilterInstance& instance, View view) {
    if (view == View::settings) return;
    // The view radio buttons of Velvane's settings dialog, and the view
    // arguments of its Config command: another filter's mean something else.
    if (!is_velvane(instance.module()))
        throw HostError("--view needs a Velvane module; use --config for this filter");
    using namespace velvane_dialog;
    constexpr int view_arguments[] = {5, 6, 7};  // source, compensated, compensated next
    const int radio = view == View::source        ? source_radio
                      : view == View::compensated ? compensated_radio
                      : view == View::compensated_next ? compensated_next_radio
                                                       : denoised_radio;

    // As a user would: the radio button, then OK.
    const ScriptCall before = parse_script_line(instance.settings_text());
    const scripted::Action actions[] = {{scripted::ActionKind::click, radio, 0, nullptr},
                                        {scripted::ActionKind::click, ok_button, 0, nullptr}};
    scripted::Desktop desktop;
    desktop.actions = actions;
    desktop.action_count = 2;
    if (instance.config(&desktop) != 0 || desktop.counters.runaway)
        throw HostError("--view: the settings dialog did not take the view");
    // OK stores every control, and the dialog's number fields stop at 100:
    // every other setting comes back from before, the view as the dialog left it.
    ScriptCall settings = before;
    const ScriptCall after = parse_script_line(instance.settings_text());
    if (before.kinds.size() != 12 || after.kinds != before.kinds)
        throw HostError("--view: the module's settings are not Velvane's");
    for (int k : view_arguments) settings.integers[std::size_t(k)] = after.integers[std::size_t(k)];
    instance.apply_call(settings);
}

}  // namespace host
