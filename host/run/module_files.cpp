// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/run/module_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "host/base/errors.h"
#include "host/base/messages.h"
#include "host/io/file_identity.h"
#include "host/io/paths.h"
#include "host/io/vector_records.h"
#include "host/module/velvane_settings.h"

namespace host {
namespace {

// A file the filter creates or truncates, checked as an output is.
void check_written(const std::string& what, const std::string& path, const RunFiles& run) {
    const std::string named = "the filter's " + what + " " + path;
    if (path.empty())
        throw HostError("the filter's " + what + " has no file name; set one in --config");
    const std::string choose = "; choose another name in --config";
    if (same_target(run.input, path)) throw HostError(named + " is the input file" + choose);
    if (same_target(path, run.output)) throw HostError(named + " is the output file" + choose);
    if (!run.snapshot.empty() && same_target(path, run.snapshot))
        throw HostError(named + " is the snapshot" + choose);
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) throw HostError("cannot write " + named + ": it is a folder");
        if (!run.overwrite) throw HostError(named + " already exists; give -y to overwrite it");
        if (!S_ISREG(st.st_mode)) throw HostError("cannot write " + named + ": not a regular file");
        if ((st.st_mode & S_IWUSR) == 0 || ::access(path.c_str(), W_OK) != 0)
            throw HostError(named + " is read-only; it is not overwritten");
        return;
    }
    const std::string folder = folder_of(path);
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw HostError("cannot write " + named + ": there is no folder " + folder);
    // Marked read-only counts, as for an output, even for a user who may write anyway.
    if ((st.st_mode & S_IWUSR) == 0 || ::access(folder.c_str(), W_OK | X_OK) != 0)
        throw HostError("cannot write " + named + ": the folder " + folder + " is not writable");
}

}  // namespace

std::optional<ModuleFiles> module_files(const ScriptCall& settings) {
    if (!is_velvane_config(settings)) return std::nullopt;
    using namespace velvane_settings;
    ModuleFiles f;
    f.log = settings.integers[write_log] != 0;
    f.log_path = settings.strings[log_file];
    f.vectors = settings.integers[use_vector_file] != 0;
    f.replay = f.vectors && settings.integers[read_vectors] != 0;
    f.replay_without_file = !f.vectors && settings.integers[read_vectors] != 0;
    f.vector_path = settings.strings[vector_file];
    return f;
}

void check_module_files(const ModuleFiles& files, const RunFiles& run) {
    if (files.replay_without_file)
        std::fprintf(notes(),
                     "velvane: warning: --config: read vectors is on but use vector file "
                     "is off: the filter estimates motion and reads no vector file\n");
    if (files.log) check_written("statistics log", files.log_path, run);
    if (files.vectors && !files.replay) check_written("motion-vector file", files.vector_path, run);
    if (files.replay) {
        const std::string named = "the filter's motion-vector file " + files.vector_path;
        if (same_target(files.vector_path, run.output) ||
            (!run.snapshot.empty() && same_target(files.vector_path, run.snapshot)))
            throw HostError(named + " is replayed and also the output; choose another output");
        if (::access(files.vector_path.c_str(), R_OK) != 0)
            throw HostError("cannot replay " + named + ": it cannot be read");
    }
    if (files.log && files.vectors && same_target(files.log_path, files.vector_path))
        throw HostError("the filter's statistics log and motion-vector file are both " +
                        files.log_path + "; choose two names in --config");
}

void check_replay(const ModuleFiles& files, int width, int height, std::int64_t calls) {
    if (!files.replay) return;
    try {
        read_recorded_frame(files.vector_path, width, height, 0);
    } catch (const HostError& e) {
        throw HostError("the filter's motion-vector file " + files.vector_path +
                        " does not hold a recording of the input's " + std::to_string(width) + "x" +
                        std::to_string(height) + " frames; it is not replayed (" + e.what() + ")");
    }
    if (calls <= 1) return;
    // The file reads whole at this size: only its length can fail now.
    try {
        read_recorded_frame(files.vector_path, width, height, calls - 1);
    } catch (const HostError& e) {
        // "FILE holds N recorded run calls at WxH; there is no frame K"
        std::string held = e.what();
        held = held.substr(0, held.find("; there is no frame"));
        std::fprintf(notes(),
                     "velvane: warning: the run makes %lld run calls, but %s; the filter will "
                     "stop where the recording ends\n",
                     (long long)calls, held.c_str());
    }
}

}  // namespace host
