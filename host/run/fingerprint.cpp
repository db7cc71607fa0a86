// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/run/fingerprint.h"

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <memory>

#include "host/base/errors.h"
#include "host/base/messages.h"
#include "host/ffmpeg/demux.h"
#include "host/io/formats.h"
#include "host/io/paths.h"

namespace host {
namespace {

// Enough to tell two clips apart that share size, length and duration,
// and cheap beside a segment's own work.
constexpr int hashed_frames = 4;

constexpr std::uint64_t fnv_start = 1469598103934665603ull;
std::uint64_t fnv(std::uint64_t h, const unsigned char* p, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

std::string hex(std::uint64_t v) {
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, v);
    return text;
}

const char input_key[] = "; input ";

}  // namespace

InputPrint input_print(const std::string& path, const ReaderOptions& options) {
    ReaderOptions o = options;
    o.tolerate_damage = false;
    std::unique_ptr<VideoReader> reader = open_video_reader(path, o);
    InputPrint p;
    p.width = reader->info().width;
    p.height = reader->info().height;
    p.frames = reader->info().frame_count;
    p.duration_us = container_duration(path);
    p.hash = fnv_start;
    Frame f;
    for (int i = 0; i < hashed_frames && reader->read(f); ++i)
        p.hash = fnv(p.hash, reinterpret_cast<const unsigned char*>(f.pixels.data()),
                     f.pixels.size() * sizeof f.pixels[0]);
    return p;
}

SegmentPrint segment_print(const std::string& input, const ReaderOptions& options,
                           const std::string& module_path, const std::string& settings) {
    SegmentPrint s;
    s.input = input_print(input, options);
    std::string name = module_path.substr(module_path.find_last_of('/') + 1);
    name = name.substr(0, name.find_last_of('.'));
    for (char& c : name)
        if (c == ' ' || c == ';') c = '_';  // the mark's separators
    s.module = name.empty() ? "module" : name;
    std::ifstream in(module_path, std::ios::binary);
    if (!in) throw HostError("cannot read " + module_path);
    s.module_hash = fnv_start;
    char buffer[1 << 16];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
        s.module_hash = fnv(s.module_hash, reinterpret_cast<unsigned char*>(buffer),
                            std::size_t(in.gcount()));
    s.settings = settings;
    return s;
}

std::string print_text(const SegmentPrint& s) {
    const InputPrint& i = s.input;
    return input_key + std::to_string(i.width) + "x" + std::to_string(i.height) + ", " +
           std::to_string(i.frames) + " frames, " + std::to_string(i.duration_us) + " us, hash " +
           hex(i.hash) + "; module " + s.module + " " + hex(s.module_hash) + "; settings " +
           s.settings;
}

std::string without_print(const std::string& mark) { return mark.substr(0, mark.find(input_key)); }

bool parse_print(const std::string& mark, SegmentPrint& s) {
    const std::size_t at = mark.find(input_key);
    if (at == std::string::npos) return false;
    InputPrint& i = s.input;
    long long frames = 0, duration = 0;
    unsigned long long hash = 0, module_hash = 0;
    char module[256] = {};
    int used = 0;
    if (std::sscanf(
            mark.c_str() + at,
            "; input %dx%d, %lld frames, %lld us, hash %16llx; module %255s %16llx; settings %n",
            &i.width, &i.height, &frames, &duration, &hash, module, &module_hash, &used) != 7 ||
        used == 0)
        return false;
    i.frames = frames;
    i.duration_us = duration;
    i.hash = hash;
    s.module = module;
    s.module_hash = module_hash;
    s.settings = mark.substr(at + std::size_t(used));
    return true;
}

std::string input_difference(const InputPrint& a, const InputPrint& b) {
    if (a.width != b.width || a.height != b.height)
        return "frames of " + std::to_string(b.width) + "x" + std::to_string(b.height) + ", not " +
               std::to_string(a.width) + "x" + std::to_string(a.height);
    if (a.frames != b.frames)
        return std::to_string(b.frames) + " frames, not " + std::to_string(a.frames);
    if (a.duration_us != b.duration_us) {
        char text[96];
        std::snprintf(text, sizeof text, "a duration of %.6f s, not %.6f s", b.duration_us / 1e6,
                      a.duration_us / 1e6);
        return text;
    }
    if (a.hash != b.hash) return "other pictures in its first frames";
    return {};
}

std::string print_difference(const SegmentPrint& a, const SegmentPrint& b) {
    if (std::string why = input_difference(a.input, b.input); !why.empty())
        return "its input differs: " + why;
    if (a.module != b.module)
        return "it was made with the module " + b.module + ", not " + a.module;
    if (a.module_hash != b.module_hash)
        return "it was made with another build of the module " + b.module;
    if (a.settings != b.settings)
        return "it was made with the settings " + b.settings + ", not " + a.settings;
    return {};
}

void check_prints(const std::vector<MarkedFile>& segments, const std::string& audio_from) {
    const MarkedFile* first = nullptr;
    SegmentPrint reference;
    std::string unmarked;
    for (const MarkedFile& m : segments) {
        SegmentPrint s;
        if (!parse_print(m.mark, s)) {
            unmarked += (unmarked.empty() ? "" : ", ") + m.path;
            continue;
        }
        if (!first) {
            first = &m;
            reference = s;
            continue;
        }
        const std::string why = print_difference(reference, s);
        if (!why.empty())
            throw HostError(m.path + " is not from the run of " + first->path + ": " + why);
    }
    if (!unmarked.empty())
        std::fprintf(notes(),
                     "velvane: note: %s carr%s no fingerprint (made by an earlier velvane): "
                     "nothing tells whether %s from the same input and settings\n",
                     unmarked.c_str(), unmarked.find(", ") == std::string::npos ? "ies" : "y",
                     unmarked.find(", ") == std::string::npos ? "it comes" : "they come");
    if (!first || audio_from.empty()) return;
    const std::string why = input_difference(reference.input, input_print(audio_from, {}));
    if (!why.empty())
        throw HostError(audio_from + " is not the input " + first->path + " was made from: " + why);
}

}  // namespace host
