// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/support/clips.h"

#include <cstdio>
#include <cstring>

#include "plugin/denoise_state.h"
#include "tests/support/module_paths.h"
#include "video/conversion.h"

namespace testclip {

std::string media_path(const std::string& name) {
    return std::string(source_dir) + "/media/" + name;
}

Frames read_clip(const std::string& name, int count, int width, int height) {
    Frames out;
    std::string probe =
        "ffprobe -v error -select_streams v:0 -show_entries stream=width,height "
        "-of csv=p=0:s=x '" +
        media_path(name) + "'";
    if (width == 0 || height == 0) {
        FILE* p = popen(probe.c_str(), "r");
        if (!p) return out;
        if (std::fscanf(p, "%dx%d", &width, &height) != 2) width = height = 0;
        pclose(p);
        if (width == 0) return out;
    }
    const std::string cmd = "ffmpeg -v error -i '" + media_path(name) + "' -frames:v " +
                            std::to_string(count) + " -vf scale=" + std::to_string(width) + ":" +
                            std::to_string(height) +
                            ":flags=bicubic -f rawvideo -pix_fmt bgr0 - 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return out;
    out.width = width;
    out.height = height;
    const std::size_t words = std::size_t(width) * std::size_t(height);
    for (int f = 0; f < count; ++f) {
        std::vector<std::uint32_t> frame(words);
        // bgr0 bytes in memory are B, G, R, 0: on a little-endian machine the word is R<<16|G<<8|B.
        if (std::fread(frame.data(), 4, words, p) != words) break;
        for (auto& w : frame) w &= 0x00ffffffu;
        out.frames.push_back(std::move(frame));
    }
    pclose(p);
    return out;
}

std::vector<std::uint8_t> bordered_luma(const std::vector<std::uint32_t>& rgb, int width,
                                        int height) {
    const int pw = width + 2 * BORDER, ph = height + 2 * BORDER;
    std::vector<std::uint8_t> plane(std::size_t(pw) * ph);
    for (int r = 0; r < ph; ++r)
        for (int c = 0; c < pw; ++c) {
            int y = r - BORDER, x = c - BORDER;
            y = y < 0 ? 0 : (y >= height ? height - 1 : y);
            x = x < 0 ? 0 : (x >= width ? width - 1 : x);
            plane[std::size_t(r) * pw + c] = std::uint8_t(
                rgb_to_y(rgb[std::size_t(y) * width + x]));
        }
    return plane;
}

}  // namespace testclip
