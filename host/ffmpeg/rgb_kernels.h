// SPDX-License-Identifier: GPL-2.0-or-later
// The rows of the exact YUV -> RGB conversion (host/ffmpeg/exact_rgb.h) at
// each instruction set level. The SIMD rows give the plain C rows' values
// exactly: all of it is integer arithmetic in 32-bit lanes, wrapping where
// the C rows wrap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/cpu.h"

namespace host {

// A horizontal filter of 8-bit samples into 15-bit ones: output x is
// min((sum over j of src[pos[x] + j] * coeff[x * taps + j]) >> 7, 32767).
// Over [span_begin, span_end) the filter repeats with `period` (1 or 2):
// output span_begin + period * k + p reads from phase_pos[p] + k with the
// coefficients of phase p, so that SIMD rows can read the source in runs.
struct RowFilter {
    int outputs = 0;
    int samples = 0;  // in the source row
    int taps = 0;
    const std::int32_t* pos = nullptr;
    const std::int16_t* coeff = nullptr;
    int period = 0;  // 0: no span
    int span_begin = 0, span_end = 0;
    int phase_taps = 0;  // the span's taps, trailing zeros left out
    std::int32_t phase_pos[2] = {0, 0};
    std::int16_t phase_coeff[2][8] = {};
};

// The constants of the matrix stage, as the scaler keeps them.
struct RgbMatrix {
    std::int32_t y_offset, y_coeff, v2r, v2g, u2g, u2b;
};

// One output row: luma samples as they come (8-bit, the scaler's luma path
// being the identity), and the vertical chroma filter's rows of 15-bit
// samples with their 12-bit coefficients.
struct ChromaTaps {
    int count;
    const std::int16_t* const* u;
    const std::int16_t* const* v;
    const std::int16_t* coeff;
};

struct RgbRows {
    void (*filter)(const std::uint8_t* src, const RowFilter& f, std::int16_t* out);
    // n words 0xffRRGGBB.
    void (*words)(const std::uint8_t* y, const ChromaTaps& chroma, std::size_t n,
                  const RgbMatrix& m, std::uint32_t* out);
};

// The rows at `level`, or at the highest level below it that this build has.
const RgbRows& rgb_rows(CpuLevel level);
const RgbRows& fastest_rgb_rows();

// The plain C rows; the SIMD rows use them for what lies outside their runs.
void filter_row_scalar(const std::uint8_t* src, const RowFilter& f, std::int16_t* out);
// Outputs [begin, end) of a filter.
void filter_outputs_scalar(const std::uint8_t* src, const RowFilter& f, int begin, int end,
                           std::int16_t* out);
void words_row_scalar(const std::uint8_t* y, const ChromaTaps& chroma, std::size_t n,
                      const RgbMatrix& m, std::uint32_t* out);
extern const RgbRows rgb_rows_sse2;
extern const RgbRows rgb_rows_avx2;

}  // namespace host
