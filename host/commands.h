// The velvane sub-commands; main.cpp parses the command line into these.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/run.h"

namespace host {

// Wrong use of the command line: exit 2 with the usage hint.
struct UsageError : HostError {
    using HostError::HostError;
};

// Ctrl-C ended a command that keeps nothing unfinished: exit 130 once every
// output under way has been removed.
struct Interrupted : HostError {
    Interrupted() : HostError("interrupted") {}
};

struct RunCommand {
    std::string module, input, output;
    std::vector<std::string> config_lines;
    View view = View::settings;
    PassOptions pass;
    // scalar, sse2, avx2 or auto, handed to the module as VELVANE_CPU; empty
    // leaves the environment as it is.
    std::string cpu;
    bool quiet = false, timing = false;
    bool overwrite = false;  // -y
    bool strict = false;  // the first decoding error or an early end stops the run, no output
    int crf = 18;
    int threads = 0;  // --threads: the filter's thread count; 0 leaves VELVANE_THREADS alone
    bool crf_given = false;
    std::string pix_fmt;  // --pix-fmt for .mp4: yuv420p (the default) or yuv444p
    int width = 0, height = 0;  // --size for .rgb input
    int fps_num = 0, fps_den = 1;  // --fps for .rgb input and picture sequences
    std::int64_t snapshot = -1;
    std::string snapshot_out;
    int jobs = 1;                   // 0: as many as the machine's threads take
    int segment = 0, segments = 0;  // --segment K/N: only segment K of N
    int warmup = 8;                 // frames fed before a segment for the motion history
};
int run_command(const RunCommand& command);

struct JoinCommand {
    std::string output, audio_from;
    std::vector<std::string> segments;
    bool quiet = false, overwrite = false;
};
int join_command(const JoinCommand& command);

int info_command(const std::string& module);

struct CompareCommand {
    std::string a, b;
    int width = 0, height = 0;
    bool json = false;
};
int compare_command(const CompareCommand& command);

struct VectorsCommand {
    std::string mvd, input, output;
    int width = 0, height = 0;
    std::int64_t frame = 0;
    bool next_field = false, overwrite = false;
    int scale = 1;
};
int vectors_command(const VectorsCommand& command);

struct NoiseCommand {
    std::string input, output;
    int width = 0, height = 0;
    int fps_num = 0, fps_den = 1;
    double sigma = 5;
    std::uint64_t seed = 1;
    std::int64_t max_frames = -1;
    bool overwrite = false;
};
int noise_command(const NoiseCommand& command);

struct DemoCommand {
    std::string clip, out_dir, denoising, tessfold;
    double sigma = 5;
    std::uint64_t seed = 1;
    bool sweep = false, quiet = false;
    std::int64_t max_frames = -1;
};
int demo_command(const DemoCommand& command);

}  // namespace host
