// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/module/velvane_settings.h"

#include <cstdio>
#include <cstring>

#include "platform/win32/scripted_desktop.h"

namespace host {
namespace {

constexpr int ok_button = 1;  // the dialog's IDOK

using velvane_settings::Field;
using velvane_settings::fields;
using velvane_settings::Kind;

std::string range_text(const Field& f) {
    return std::to_string(f.low) + ".." + std::to_string(f.high);
}

}  // namespace

bool is_velvane_config(const ScriptCall& call) {
    if (call.name != "Config" || call.kinds.size() != std::size_t(velvane_settings::field_count))
        return false;
    for (std::size_t k = 0; k < call.kinds.size(); ++k)
        if (call.kinds[k] != velvane_settings::signature.text[k + 1]) return false;
    return true;
}

std::vector<std::string> describe_fields(const ScriptCall& call) {
    std::vector<std::string> out;
    if (!is_velvane_config(call)) return out;
    for (std::size_t k = 0; k < std::size_t(velvane_settings::field_count); ++k) {
        const Field& f = fields[k];
        const std::string value = f.kind == Kind::name ? "\"" + call.strings[k] + "\""
                                                       : std::to_string(call.integers[k]);
        const std::string range = f.kind == Kind::flag ? "0 or 1"
                                  : f.kind == Kind::name
                                      ? "a file name, up to " +
                                            std::to_string(velvane_settings::max_name_length) +
                                            " characters"
                                      : range_text(f);
        char line[160];
        std::snprintf(line, sizeof line, "%2zu  %-27s %-14s %s", k + 1, f.name, value.c_str(),
                      range.c_str());
        out.push_back(line);
    }
    return out;
}

std::vector<std::string> config_warnings(const ScriptCall& call) {
    std::vector<std::string> out;
    if (!is_velvane_config(call)) return out;
    for (std::size_t k = 0; k < std::size_t(velvane_settings::field_count); ++k) {
        const Field& f = fields[k];
        const long long v = call.integers[k];
        const std::string value = std::to_string(v);
        const bool outside = v < f.low || v > f.high;
        switch (f.kind) {
        case Kind::quality:
            if (outside)
                out.push_back(std::string(f.name) + " " + value + " is outside the dialog's " +
                              range_text(f) + "; Config keeps its low 8 bits, " +
                              std::to_string(v & 255));
            break;
        case Kind::strength:
            if (outside)
                out.push_back(std::string(f.name) + " " + value + " is outside the dialog's " +
                              range_text(f) + "; Config takes it as it is");
            break;
        case Kind::flag:
            if (outside)
                out.push_back(std::string(f.name) + " " + value +
                              " is not 0 or 1; Config takes it as 1");
            break;
        case Kind::name: {
            const std::string& text = call.strings[k];
            const std::size_t kept = velvane_settings::max_name_length;
            if (text.size() > kept)
                out.push_back(std::string(f.name) + " name has " + std::to_string(text.size()) +
                              " characters; the settings keep " + std::to_string(kept) +
                              ", so the run uses \"" + text.substr(0, kept) + "\"");
            break;
        }
        }
    }
    return out;
}

std::string sequence_file(FilterInstance& instance) {
    if (!is_velvane(instance.module())) return {};
    const ScriptCall s = parse_script_line(instance.settings_text());
    if (s.name != "Config" || s.integers.size() != std::size_t(velvane_settings::field_count))
        return {};
    if (s.integers[velvane_settings::use_vector_file] != 0) return "the motion-vector file";
    if (s.integers[velvane_settings::write_log] != 0) return "the statistics log";
    return {};
}

void set_strength(FilterInstance& instance, int strength) {
    const std::string text = instance.settings_text();
    ScriptCall call = parse_script_line(text);
    if (!is_velvane_config(call)) throw HostError("unexpected settings text " + text);
    call.integers[velvane_settings::strength] = strength;
    instance.apply_call(call);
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
    const int radio = view == View::source             ? IDC_SHOW_SOURCE
                      : view == View::compensated      ? IDC_COMPENSATED_PREV
                      : view == View::compensated_next ? IDC_COMPENSATED_NEXT
                                                       : IDC_DENOISED;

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
    if (before.kinds.size() != std::size_t(velvane_settings::field_count) ||
        after.kinds != before.kinds)
        throw HostError("--view: the module's settings are not Velvane's");
    using namespace velvane_settings;
    for (int k : {show_source, show_compensated, show_compensated_next})
        settings.integers[std::size_t(k)] = after.integers[std::size_t(k)];
    instance.apply_call(settings);
}

}  // namespace host
