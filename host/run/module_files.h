// SPDX-License-Identifier: GPL-2.0-or-later
// The files Velvane's settings make the filter write or read beside the
// video: the statistics log and the motion-vector file. The filter opens
// them by name and reports nothing when that goes wrong, so the host checks
// them as it checks its own outputs before a run starts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "host/module/script_line.h"

namespace host {

struct ModuleFiles {
    bool log = false;  // the statistics log is written
    std::string log_path;
    bool vectors = false;              // the motion-vector file is used
    bool replay = false;               // ... and read (else recorded)
    bool replay_without_file = false;  // "read vectors" on, the file off
    std::string vector_path;
};

// What a Velvane settings line (as the instance reports it) asks of the
// two files; nothing for another filter's settings.
std::optional<ModuleFiles> module_files(const ScriptCall& settings);

// The names of the video files the run reads and writes.
struct RunFiles {
    std::string input, output, snapshot;
    bool overwrite = false;
};

// Refuses (HostError) a log or a recording that would write over the input,
// the output, the snapshot or the other module file, by whatever name; an
// existing one without `overwrite`; a read-only one, a folder, or a place
// that cannot be written. A replayed file is read, so it only must not be
// written by the run. Warns about "read vectors" without the file.
void check_module_files(const ModuleFiles& files, const RunFiles& run);

// Refuses a replayed recording that does not hold fields of frames of
// width x height, as `velvane vectors` reads it, and warns when it holds
// fewer than the `calls` run calls the pass will make (-1: not known), at
// the first of which the filter will stop with its error.
void check_replay(const ModuleFiles& files, int width, int height, std::int64_t calls);

}  // namespace host
