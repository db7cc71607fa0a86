// SPDX-License-Identifier: GPL-2.0-or-later
// Picture quality of one video against a reference: PSNR of luma and of the
// three RGB channels, and SSIM of luma.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// Luma of an RGB word by the BT.601 weights, full range, as a double.
double luma601(std::uint32_t rgb);

struct FrameQuality {
    double mse_y = 0, mse_rgb = 0, ssim = 1;
};

// SSIM over 11x11 Gaussian windows (sigma 1.5), K1 0.01, K2 0.03, on the
// windows that lie inside the picture; one window over the whole picture
// when it is smaller than 11 in either direction.
FrameQuality frame_quality(const std::uint32_t* a, const std::uint32_t* b, int width, int height);

// 10 log10(255^2 / mse); +infinity for identical pictures.
double psnr(double mse);

struct QualitySum {
    double mse_y = 0, mse_rgb = 0, ssim = 0;
    std::int64_t frames = 0;
    void add(const FrameQuality& q) {
        mse_y += q.mse_y;
        mse_rgb += q.mse_rgb;
        ssim += q.ssim;
        ++frames;
    }
    // Means: PSNR of the mean squared error over all frames, mean SSIM.
    double psnr_y() const { return psnr(frames ? mse_y / double(frames) : 0); }
    double psnr_rgb() const { return psnr(frames ? mse_rgb / double(frames) : 0); }
    double mean_ssim() const { return frames ? ssim / double(frames) : 1; }
};

struct CompareCommand {
    std::string a, b;
    int width = 0, height = 0;
    bool json = false;
};
int compare_command(const CompareCommand& command);

}  // namespace host
