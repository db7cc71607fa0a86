// SPDX-License-Identifier: GPL-2.0-or-later
// Processing scenarios run the same way by the Linux build and by the
// Windows test host, so their outputs (frames, motion-vector files, logs,
// run results, settings text) can be compared byte for byte across targets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/module/plugin_host.h"

namespace scenarios {

// The input clip: raw 32-bit words (R << 16 | G << 8 | B), frame after frame.
inline constexpr int clip_width = 136;  // partial blocks across and down
inline constexpr int clip_height = 88;
inline constexpr int clip_frames = 6;

struct Clip {
    int width = clip_width, height = clip_height;
    std::vector<std::vector<std::uint32_t>> frames;
};
// False (and why) when the file is missing or not a whole number of frames.
bool read_clip(const std::string& path, Clip& clip, std::string& why);

struct Scenario {
    const char* name;
    // Config line run on the fresh instance ("" keeps the defaults); "{m}"
    // stands for the module's name, so each module writes its own files,
    // "{o}" for the other module's.
    const char* config;
    int show_denoised;          // written into the record after Config; -1 keeps it
    const char* replay_source;  // vector file copied to the replayed name first, or null
    const char* files[2];       // files the scenario writes besides frames and runs
    // After the filter's error: end, run this Config line, start again and
    // run the whole clip once more. Null for scenarios that raise none.
    const char* recover = nullptr;
    // First start the filter with a frame too large for this build to hold.
    bool start_too_large = false;
};

// A frame whose store the module cannot hold: one that needs more than the
// 32-bit address space (and that a 32-bit size once wrapped), or one whose
// padded size does not fit the 32-bit geometry.
inline constexpr int too_large_width = sizeof(void*) == 4 ? 8000 : 50000;
inline constexpr int too_large_height = sizeof(void*) == 4 ? 7200 : 50000;

// Run in table order, each row for both modules: recordings come before
// the rows that replay them.
extern const std::vector<Scenario> table;

// Where the host objects live; the Windows host puts them above 4 GiB.
struct Placement {
    void* (*allocate)(std::size_t bytes);
    void (*release)(void* block);
};
Placement default_placement();

struct Outcome {
    // "ok" or the raised message per run call, "start: " and the message for
    // a start that raised one.
    std::vector<std::string> runs;
    std::string settings;              // settings text after end
    std::vector<std::string> outputs;  // every file written, relative to the working folder
};

// Runs the clip through a fresh instance of the module in the working
// folder and writes "<module>-<scenario>.frames" (every destination buffer,
// padding included) and "<module>-<scenario>.runs" (run results and the
// settings text). name_suffix tells apart runs of one scenario (a CPU cap).
struct ModuleNames {
    std::string self, other;
};
Outcome run(host::PluginModule& module, const ModuleNames& names, const Scenario& scenario,
            const Clip& clip, const Placement& placement, const std::string& name_suffix = "");

// Every row of the table for both modules, in order.
struct Result {
    ModuleNames names;
    const Scenario* scenario;
    Outcome outcome;
};
std::vector<Result> run_table(host::PluginModule& first, const std::string& first_name,
                              host::PluginModule& second, const std::string& second_name,
                              const Clip& clip, const Placement& placement);

std::string expand(const std::string& text, const ModuleNames& names);
std::string output_name(const ModuleNames& names, const Scenario& scenario,
                        const std::string& name_suffix, const char* extension);

// Byte comparison; an empty string when equal, else where they differ.
std::string compare_files(const std::string& expected, const std::string& actual);

}  // namespace scenarios
