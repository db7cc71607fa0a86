// SPDX-License-Identifier: GPL-2.0-or-later
// A few small frames through start, run and end of a module, loaded and
// driven in process as the host does. The input picks the module, its CPU
// level, its thread count, the frame size, the pitch, the settings and the
// pixels; with the vector file on, the other module then replays the
// recording. Under the sanitizers (and the guards the filter puts after its
// planes in such a build) a read outside a plane, its slack or a frame
// buffer is reported.
#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/module/plugin_host.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

const char* const module_paths[2] = {VELVANE_DENOISING_PATH, VELVANE_TESSFOLD_PATH};

// Loaded once for the whole run: each input registers the module again
// with its CPU level, but never unloads it.
void keep_modules_loaded() {
    static const bool loaded = [] {
        for (const char* path : module_paths) FUZZ_CHECK(::dlopen(path, RTLD_NOW | RTLD_LOCAL));
        return true;
    }();
    (void)loaded;
}

struct Settings {
    int quality, strength;
    bool half_pixel, draw_nothing, show_source, show_compensated, show_compensated_next;
    bool write_log;
};

std::string config_line(const Settings& s, bool use_file, bool replay) {
    const std::string log = fuzz::scratch_file("log.txt"), mvd = fuzz::scratch_file("v.mvd");
    auto flag = [](bool b) { return b ? ", 1" : ", 0"; };
    return "Config(" + std::to_string(s.quality) + flag(s.half_pixel) + flag(s.draw_nothing) +
           flag(s.write_log) + ", \"" + log + "\"" + flag(s.show_source) +
           flag(s.show_compensated) + flag(s.show_compensated_next) + flag(use_file) + ", \"" +
           mvd + "\"" + flag(replay) + ", " + std::to_string(s.strength) + ")";
}

struct Frames {
    int width, height, count;
    std::ptrdiff_t pitch;
    std::string pixels;  // cycled over every frame's words
};

// The module reads its CPU cap at registration, its thread count at start.
void pass(int module_index, int cpu_level, int threads, const std::string& line, const Frames& f) {
    static const char* const levels[4] = {nullptr, "scalar", "sse2", "avx2"};
    if (levels[cpu_level])
        ::setenv("VELVANE_CPU", levels[cpu_level], 1);
    else
        ::unsetenv("VELVANE_CPU");
    ::setenv("VELVANE_THREADS", std::to_string(threads).c_str(), 1);
    host::PluginModule module(module_paths[module_index]);
    host::FilterInstance instance(module);
    instance.apply_script(line);
    instance.start(f.width, f.height, f.pitch);
    std::size_t at = 0;
    for (int k = 0; k < f.count; ++k) {
        for (int r = 0; r < f.height; ++r) {
            std::uint32_t* row = instance.source_row(r);
            for (int c = 0; c < f.width; ++c) {
                std::uint32_t w = 0;
                for (int b = 0; b < 4 && !f.pixels.empty(); ++b, at = (at + 1) % f.pixels.size())
                    w = w << 8 | std::uint8_t(f.pixels[at]);
                row[c] = w;
            }
        }
        const std::string error = instance.run(k);
        if (!error.empty()) std::fprintf(stderr, "run %d: %s\n", k, error.c_str());
        FUZZ_CHECK(error.empty());
    }
    instance.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    keep_modules_loaded();
    fuzz::Input in(data, size);
    const std::uint8_t choice = in.byte();
    const int module_index = choice & 1;
    const int cpu_level = (choice >> 1) & 3;  // auto, scalar, sse2, avx2
    const bool record_and_replay = (choice >> 3) & 1;

    Frames f;
    // Up to 2 x 2 blocks, edge blocks of every width, and three frames: the
    // exhaustive search of one block costs about a million differences.
    f.count = 1 + (choice >> 4) % 3;
    f.width = 1 + in.byte() % 32;
    f.height = 1 + in.byte() % 32;
    // The plain exhaustive search runs some sixty times longer: one block.
    if (module_index == 1 && cpu_level == 1) {
        f.width = std::min(f.width, 16);
        f.height = std::min(f.height, 16);
    }
    f.pitch = 4 * std::ptrdiff_t(f.width + in.byte() % 8);

    Settings s;
    s.quality = in.byte();
    const std::uint8_t flags = in.byte();
    s.half_pixel = flags & 1;
    s.draw_nothing = flags & 2;
    s.show_source = flags & 4;
    s.show_compensated = flags & 8;
    s.show_compensated_next = flags & 16;
    s.write_log = flags & 32;
    // One to four threads, so the work is split into bands of many sizes.
    const int threads = 1 + (flags >> 6);
    s.strength = std::int16_t(in.u16());
    f.pixels = in.rest();

    pass(module_index, cpu_level, threads, config_line(s, record_and_replay, false), f);
    // A recording made by one module replays in the other.
    if (record_and_replay)
        pass(1 - module_index, cpu_level, threads, config_line(s, true, true), f);
    return 0;
}
