// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/windows/scenarios.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <new>

#include "plugin/denoise_state.h"

namespace scenarios {

const std::vector<Scenario> table = {
    {"defaults", "", -1, nullptr, {}},
    {"half_pixel",
     "Config(100, 1, 0, 1, \"{m}-half_pixel.txt\", 0, 0, 0, 0, \"{m}.mvd\", 0, 100)",
     -1,
     nullptr,
     {"{m}-half_pixel.txt"}},
    {"source", "Config(100, 0, 0, 0, \"{m}.txt\", 1, 0, 0, 0, \"{m}.mvd\", 0, 100)", 0, nullptr, {}},
    {"compensated",
     "Config(100, 1, 0, 0, \"{m}.txt\", 0, 1, 0, 0, \"{m}.mvd\", 0, 100)",
     0,
     nullptr,
     {}},
    {"tuned", "Config(35, 0, 0, 0, \"{m}.txt\", 0, 0, 0, 0, \"{m}.mvd\", 0, 60)", -1, nullptr, {}},
    {"draw_nothing",
     "Config(100, 0, 1, 0, \"{m}.txt\", 0, 0, 0, 0, \"{m}.mvd\", 0, 100)",
     -1,
     nullptr,
     {}},
    {"record",
     "Config(100, 1, 0, 1, \"{m}-record.txt\", 0, 0, 0, 1, \"{m}-record.mvd\", 0, 100)",
     -1,
     nullptr,
     {"{m}-record.mvd", "{m}-record.txt"}},
    // Recorded with half-sample accuracy, replayed with it off: the file's
    // header turns it on again.
    {"replay",
     "Config(100, 0, 0, 1, \"{m}-replay.txt\", 0, 0, 0, 1, \"{m}-replay.mvd\", 1, 100)",
     -1,
     "{m}-record.mvd",
     {"{m}-replay.txt"}},
    {"replay_other",
     "Config(100, 0, 0, 0, \"{m}.txt\", 0, 0, 0, 1, \"{m}-replay_other.mvd\", 1, 100)",
     -1,
     "{o}-record.mvd",
     {}},
    {"read_missing",
     "Config(100, 0, 0, 0, \"{m}.txt\", 0, 0, 0, 1, \"{m}-missing.mvd\", 1, 100)",
     -1,
     nullptr,
     {"{m}-read_missing.txt"},
     // Half-sample accuracy and a log, so the pass after the error runs every step.
     "Config(100, 1, 0, 1, \"{m}-read_missing.txt\", 0, 0, 0, 0, \"{m}.mvd\", 0, 100)"},
    {"write_denied",
     "Config(100, 0, 0, 0, \"{m}.txt\", 0, 0, 0, 1, \"no-such-folder/{m}.mvd\", 0, 100)",
     -1,
     nullptr,
     {"{m}-write_denied.txt"},
     "Config(100, 1, 0, 1, \"{m}-write_denied.txt\", 0, 0, 0, 0, \"{m}.mvd\", 0, 100)"},
    {"start_too_large",
     "Config(100, 1, 0, 1, \"{m}-start_too_large.txt\", 0, 0, 0, 0, \"{m}.mvd\", 0, 100)",
     -1,
     nullptr,
     {"{m}-start_too_large.txt"},
     nullptr,
     true},
};

bool read_clip(const std::string& path, Clip& clip, std::string& why) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = "cannot open " + path;
        return false;
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    // With the default size this is 136 * 88 * 4 = 47872 bytes, so a six-frame clip has 287232.
    const std::size_t frame_bytes = std::size_t(clip.width) * std::size_t(clip.height) * 4;
    // An empty file has remainder 0 as well, so it needs its own test to be refused.
    if (bytes.empty() || bytes.size() % frame_bytes != 0) {
        why = path + " is not a whole number of " + std::to_string(clip.width) + "x" +
              std::to_string(clip.height) + " frames";
        return false;
    }
    clip.frames.clear();
    for (std::size_t at = 0; at < bytes.size(); at += frame_bytes) {
        std::vector<std::uint32_t> frame(frame_bytes / 4);
        for (std::size_t i = 0; i < frame.size(); ++i) {
            const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + at + 4 * i);
            // Built byte by byte, lowest first, so the result does not depend on the machine's
            // byte order: 11 22 33 00 in the file becomes 0x00332211.
            frame[i] = std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
                       std::uint32_t(b[3]) << 24;
        }
        clip.frames.push_back(std::move(frame));
    }
    return true;
}

Placement default_placement() {
    return {[](std::size_t bytes) { return ::operator new(bytes); },
            [](void* block) { ::operator delete(block); }};
}

// Text put in for a mark is not scanned again. With self "Denoising", "{m}-record.mvd" becomes
// "Denoising-record.mvd".
std::string expand(const std::string& text, const ModuleNames& names) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 3, "{m}") == 0) {
            out += names.self;
            // Two here and one from the loop step over the three characters of the mark.
            i += 2;
        } else if (text.compare(i, 3, "{o}") == 0) {
            out += names.other;
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string output_name(const ModuleNames& names, const Scenario& scenario,
                        const std::string& name_suffix, const char* extension) {
    return names.self + "-" + scenario.name + name_suffix + extension;
}

namespace {

bool copy_file(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    if (!in) return false;
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    // Streaming an empty buffer sets the fail bit, so copying an empty file reports false.
    out << in.rdbuf();
    return bool(out);
}

// The vector file a Config line names (argument 10).
std::string vector_file_of(const std::string& config) {
    // Each find ends one past a quote, so two rounds leave the search behind the log name's
    // closing quote. The line must hold two quoted names with no quotes inside them, as the
    // table's lines do.
    std::size_t quote = 0;
    for (int k = 0; k < 2; ++k) quote = config.find('"', quote) + 1;  // past the log name
    const std::size_t open = config.find('"', quote) + 1;
    return config.substr(open, config.find('"', open) - open);
}

}  // namespace

Outcome run(host::PluginModule& module, const ModuleNames& names, const Scenario& scenario,
            const Clip& clip, const Placement& placement, const std::string& name_suffix) {
    Outcome outcome;
    const std::string config = expand(scenario.config, names);
    std::vector<std::string> written;
    for (const char* f : scenario.files)
        if (f) written.push_back(expand(f, names));
    // Files from an earlier run would be appended to or read back.
    for (const std::string& f : written) std::remove(f.c_str());
    if (!config.empty()) {
        const std::string vectors = vector_file_of(config);
        std::remove(vectors.c_str());
        if (scenario.replay_source) copy_file(expand(scenario.replay_source, names), vectors);
    }

    void* block = placement.allocate(sizeof(host::FilterInstance));
    auto* instance = new (block) host::FilterInstance(module);
    if (!config.empty()) instance->apply_script(config);
    auto& state = *static_cast<DenoiseState*>(instance->record());
    if (scenario.show_denoised >= 0)
        state.settings.show_denoised = std::uint8_t(scenario.show_denoised);

    // Rows with slack after them, and noise in the top byte the filter ignores.
    const std::ptrdiff_t pitch = std::ptrdiff_t(clip.width) * 4 + 16;
    const std::string frames_name = output_name(names, scenario, name_suffix, ".frames");
    std::ofstream frames(frames_name, std::ios::binary | std::ios::trunc);
    if (scenario.start_too_large) {
        const std::string error = instance->start(too_large_width, too_large_height);
        outcome.runs.push_back("start: " + (error.empty() ? std::string("ok") : error));
        instance->end();
    }
    auto pass = [&] {
        const std::string started = instance->start(clip.width, clip.height, pitch);
        if (!started.empty()) {
            outcome.runs.push_back("start: " + started);
            return false;
        }
        for (std::size_t f = 0; f < clip.frames.size(); ++f) {
            for (int r = 0; r < clip.height; ++r) {
                std::uint32_t* row = instance->source_row(r);
                for (int c = 0; c < clip.width; ++c)
                    row[c] = (clip.frames[f][std::size_t(r) * clip.width + c] & 0x00ffffffu) |
                             std::uint32_t((c * 7 + r * 3 + int(f)) & 0xff) << 24;
            }
            const std::string error = instance->run(std::intptr_t(f));
            outcome.runs.push_back(error.empty() ? "ok" : error);
            if (!error.empty()) return false;  // a host stops the pass at the first error
            frames.write(reinterpret_cast<const char*>(instance->destination_bytes().data()),
                         std::streamsize(instance->destination_bytes().size()));
        }
        return true;
    };
    if (!pass() && scenario.recover) {
        instance->end();
        instance->apply_script(expand(scenario.recover, names));
        pass();
    }
    instance->end();
    outcome.settings = instance->settings_text();
    instance->~FilterInstance();
    placement.release(block);
    frames.close();

    const std::string runs_name = output_name(names, scenario, name_suffix, ".runs");
    std::ofstream runs(runs_name, std::ios::binary | std::ios::trunc);
    for (const std::string& r : outcome.runs) runs << r << '\n';
    runs << outcome.settings << '\n';
    runs.close();

    outcome.outputs = {frames_name, runs_name};
    outcome.outputs.insert(outcome.outputs.end(), written.begin(), written.end());
    return outcome;
}

std::vector<Result> run_table(host::PluginModule& first, const std::string& first_name,
                              host::PluginModule& second, const std::string& second_name,
                              const Clip& clip, const Placement& placement) {
    std::vector<Result> results;
    for (const Scenario& scenario : table) {
        const ModuleNames a{first_name, second_name}, b{second_name, first_name};
        // The result keeps a pointer to the row, which stays valid because the table is a constant
        // that lives as long as the program.
        results.push_back({a, &scenario, run(first, a, scenario, clip, placement)});
        results.push_back({b, &scenario, run(second, b, scenario, clip, placement)});
    }
    return results;
}

std::string compare_files(const std::string& expected, const std::string& actual) {
    std::ifstream a(expected, std::ios::binary), b(actual, std::ios::binary);
    if (!a) return "missing reference " + expected;
    if (!b) return "missing output " + actual;
    const std::vector<char> x((std::istreambuf_iterator<char>(a)), {});
    const std::vector<char> y((std::istreambuf_iterator<char>(b)), {});
    // When one file is a prefix of the other, the reported byte is the shorter length: 3 bytes
    // against a 5-byte reference gives "at byte 3 (sizes 3 and 5)".
    std::size_t i = 0;
    while (i < x.size() && i < y.size() && x[i] == y[i]) ++i;
    if (i == x.size() && i == y.size()) return {};
    return actual + " differs from " + expected + " at byte " + std::to_string(i) + " (sizes " +
           std::to_string(y.size()) + " and " + std::to_string(x.size()) + ")";
}

}  // namespace scenarios
