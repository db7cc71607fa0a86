// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/tools/noise.h"

#include "host/base/errors.h"
#include "host/io/file_identity.h"
#include "host/io/formats.h"
#include "host/io/paths.h"

#include <cmath>

namespace host {
namespace {

std::uint64_t splitmix64(std::uint64_t& x) {
    std::uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

inline std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

}  // namespace

GaussianNoise::GaussianNoise(std::uint64_t seed) {
    for (auto& s : s_) s = splitmix64(seed);
}

std::uint64_t GaussianNoise::next_bits() {
    const std::uint64_t result = rotl(s_[1] * 5, 7) * 9;
    const std::uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
}

double GaussianNoise::uniform() {
    // 53 random bits, shifted by half a step so 0 never comes out.
    return (double(next_bits() >> 11) + 0.5) * (1.0 / 9007199254740992.0);
}

double GaussianNoise::next() {
    if (has_spare_) {
        has_spare_ = false;
        return spare_;
    }
    const double r = std::sqrt(-2.0 * std::log(uniform()));
    const double angle = 6.283185307179586 * uniform();
    spare_ = r * std::sin(angle);
    has_spare_ = true;
    return r * std::cos(angle);
}

void add_noise(std::vector<std::uint32_t>& rgb, double sigma, GaussianNoise& noise) {
    for (auto& w : rgb) {
        std::uint32_t out = 0;
        for (int shift = 16; shift >= 0; shift -= 8) {
            const double v = double((w >> shift) & 255) + sigma * noise.next();
            long level = std::lround(v);
            level = level < 0 ? 0 : (level > 255 ? 255 : level);
            out |= std::uint32_t(level) << shift;
        }
        w = out;
    }
}

int noise_command(const NoiseCommand& cmd) {
    if (same_file(cmd.input, cmd.output) || cmd.input == cmd.output ||
        same_target(cmd.input, cmd.output))
        throw HostError("the output " + cmd.output + " is the input file; choose another name");
    check_output(cmd.output, cmd.overwrite);
    ReaderOptions options;
    options.width = cmd.width;
    options.height = cmd.height;
    options.rate_num = cmd.fps_num;
    options.rate_den = cmd.fps_den;
    warn_unused_options(cmd.input, options);
    std::unique_ptr<VideoReader> reader = open_video_reader(cmd.input, options);
    WriterOptions wopt;
    wopt.y4m_chroma = reader->info().y4m_chroma;
    wopt.streams_from = reader.get();
    std::unique_ptr<VideoWriter> writer = open_video_writer(cmd.output, reader->info(), wopt);
    Frame f;
    std::int64_t k = 0;
    while ((cmd.max_frames < 0 || k < cmd.max_frames) && reader->read(f)) {
        GaussianNoise noise(cmd.seed * 1000003ULL + std::uint64_t(k));
        add_noise(f.pixels, cmd.sigma, noise);
        writer->write(f);
        ++k;
    }
    if (k == 0) throw HostError(cmd.input + " holds no video frames");
    writer->finish();
    print_left_out(*writer, cmd.output);
    return 0;
}

}  // namespace host
