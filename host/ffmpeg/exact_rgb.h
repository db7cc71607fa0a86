// SPDX-License-Identifier: GPL-2.0-or-later
// Planar 8-bit YUV into 0xffRRGGBB words, giving exactly the words the
// host's bit-exact swscale setup gives (libswscale 6.7 on x86: bicubic,
// accurate rounding, full chroma, source size = destination size) without
// its plain C path: the chroma is upsampled with the same filters, rounded
// at the same places, through the same matrix constants.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/ffmpeg/rgb_kernels.h"

namespace host {

// Whether these rows follow the scaler linked in: they do what libswscale
// 6.7 (FFmpeg 5.1) does as it sets itself up on x86 (its tap alignment
// there shapes the filters); with any other scaler the host converts
// through the scaler itself.
bool exact_rgb_follows_linked_scaler();

// A filter as swscale builds it for one axis of one plane.
struct ScaleFilter {
    int taps = 0;
    std::vector<std::int32_t> pos;
    std::vector<std::int16_t> coeff;
};

// The bicubic filter from src to dst samples with the scaler's step, tap
// alignment and unit `one` (1 << 14 across, 1 << 12 down), for samples
// centred at src_pos and dst_pos (in 1/256 of a sample, less 128): the
// scaler's own arithmetic, all integer. Empty when it would cascade.
ScaleFilter bicubic_filter(int src, int dst, int step, int align, int one, int src_pos,
                           int dst_pos);

// The matrix stage's constants for a matrix (swscale's four inverse
// coefficients) and range, at unit contrast and saturation.
RgbMatrix rgb_matrix(const int inverse[4], bool full_range);

class ExactRgb {
public:
    // Chroma subsampling: log2 across and down (1,1 4:2:0, 1,0 4:2:2, 0,0
    // 4:4:4). `ok()` says whether the setup is one this conversion covers.
    ExactRgb(int width, int height, int chroma_shift_x, int chroma_shift_y, const int inverse[4],
             bool full_range, const RgbRows& rows = fastest_rgb_rows());
    bool ok() const { return ok_; }
    void convert(const std::uint8_t* const planes[3], const int strides[3], std::uint32_t* out,
                 std::ptrdiff_t out_stride);

private:
    struct RowTaps {
        int first, count;
        std::int16_t coeff[8];
    };
    const std::int16_t* chroma_row(int plane, int row);
    bool ok_ = false;
    int width_, height_, chroma_width_, chroma_height_;
    const RgbRows& rows_;
    RgbMatrix matrix_{};
    ScaleFilter across_;
    RowFilter across_row_;
    std::vector<RowTaps> down_;
    int ring_ = 0;
    std::vector<std::int16_t> filtered_;  // 2 planes x ring_ rows x width
    std::vector<int> held_;               // the chroma row each ring slot holds
    const std::uint8_t* const* planes_ = nullptr;
    const int* strides_ = nullptr;
};

}  // namespace host
