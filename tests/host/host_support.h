// SPDX-License-Identifier: GPL-2.0-or-later
// Helpers for the host tests: a scratch folder, running the velvane binary,
// small files.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/io/formats.h"

namespace hosttest {

// A fresh folder, removed with everything in it at the end of the test.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

struct CliResult {
    int exit_code;
    std::string out, err;
};

// Runs velvane with the arguments (each single-quoted for the shell).
CliResult velvane(const std::vector<std::string>& args);
// Starts velvane as a process group of its own, as a shell's job is, so
// that the interrupt it raises on VELVANE_TEST_INTERRUPT (SIGNAL:FRAME[:NAME])
// reaches it and its jobs, as Ctrl-C would, and nothing else. Its stderr
// goes to `err`; -1 when it cannot be started.
pid_t spawn_velvane(const std::vector<std::string>& arguments, const std::string& err,
                    const std::string& interrupt = "");
// Waits for a spawned velvane: its exit code, or -1 when a signal ended it.
int exit_status(pid_t pid);
// What runs leave beside their outputs in a folder: temporary files and
// segment pieces (NAME.velvanePID-...).
std::vector<std::string> run_leftovers(const std::string& folder);

// Runs a shell command; its exit code.
int shell(const std::string& command);
// Whether the ffmpeg command-line tool is on the PATH (tests that make
// their inputs with it skip without it).
inline bool have_ffmpeg() { return shell("command -v ffmpeg >/dev/null") == 0; }

bool exists(const std::string& path);
std::string read_bytes(const std::string& path);
void write_bytes(const std::string& path, const std::string& bytes);
// Files in a folder, sorted.
std::vector<std::string> list_dir(const std::string& path);

// Every frame of a video as the host reads it (size needed for .rgb).
std::vector<host::Frame> read_all(const std::string& path, int w = 0, int h = 0,
                                  host::VideoInfo* info = nullptr);

// Raw .rgb bytes of frames (little-endian words).
std::string raw_bytes(const std::vector<std::vector<std::uint32_t>>& frames);

}  // namespace hosttest
