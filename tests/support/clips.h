// SPDX-License-Identifier: GPL-2.0-or-later
// Frames of the bundled clips for tests and benchmarks, decoded and scaled
// by the ffmpeg command-line tool into 32-bit RGB words (R << 16 | G << 8 | B).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testclip {

struct Frames {
    int width = 0, height = 0;
    std::vector<std::vector<std::uint32_t>> frames;  // width * height words each, rows top to bottom
};

// Path of a clip in media/ ("walkers.mkv", "tree.mkv").
std::string media_path(const std::string& name);

// The first count frames of a clip scaled to width x height (0, 0: native
// size). Empty frames when ffmpeg is missing or fails.
Frames read_clip(const std::string& name, int count, int width = 0, int height = 0);

// Luma of a frame as the filter's converter computes it, in a bordered
// plane (border 48, replicated), as the estimators receive it.
std::vector<std::uint8_t> bordered_luma(const std::vector<std::uint32_t>& rgb, int width,
                                        int height);

}  // namespace testclip
