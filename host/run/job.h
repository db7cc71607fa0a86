// SPDX-License-Identifier: GPL-2.0-or-later
// velvane run: one job, of one pass or of segments, from the command's
// options to the report.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/module/velvane_settings.h"
#include "host/run/pass.h"

namespace host {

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
    bool strict = false;     // the first decoding error or an early end stops the run, no output
    int crf = -1;            // --crf; -1: the encoder's default here
    int threads = 0;         // --threads: the filter's thread count; 0 leaves VELVANE_THREADS alone
    std::string codec, pix_fmt;  // --codec, --pix-fmt; empty: the output's defaults
    std::vector<std::pair<std::string, std::string>> codec_options;  // --codec-opt KEY=VALUE
    int width = 0, height = 0;                                       // --size for .rgb input
    int fps_num = 0, fps_den = 1;  // --fps for .rgb input and picture sequences
    int video_stream = -1;         // --video-stream N; -1: the best, as FFmpeg picks it
    std::int64_t snapshot = -1;
    std::string snapshot_out;
    int jobs = 1;                   // 0: as many as the machine's threads take
    int segment = 0, segments = 0;  // --segment K/N: only segment K of N
    int warmup = 8;                 // frames fed before a segment for the motion history
};
int run_command(const RunCommand& command);

}  // namespace host
