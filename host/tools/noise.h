// SPDX-License-Identifier: GPL-2.0-or-later
// Seeded Gaussian noise, the same on every machine: a xoshiro256** generator
// seeded through splitmix64, normal samples by the Box-Muller transform.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

class GaussianNoise {
public:
    explicit GaussianNoise(std::uint64_t seed);
    double next();  // mean 0, standard deviation 1

private:
    std::uint64_t next_bits();
    double uniform();  // (0, 1)
    std::uint64_t s_[4];
    double spare_ = 0;
    bool has_spare_ = false;
};

// Adds sigma x N(0, 1) to each of R, G and B of every pixel, rounded to the
// nearest level and clamped to 0..255.
void add_noise(std::vector<std::uint32_t>& rgb, double sigma, GaussianNoise& noise);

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

}  // namespace host
