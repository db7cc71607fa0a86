// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/ffmpeg/rgb_kernels.h"

#include <algorithm>

namespace host {

void filter_outputs_scalar(const std::uint8_t* src, const RowFilter& f, int begin, int end,
                           std::int16_t* out) {
    for (int x = begin; x < end; ++x) {
        const std::uint8_t* s = src + f.pos[x];
        const std::int16_t* c = f.coeff + std::size_t(x) * f.taps;
        int sum = 0;
        for (int j = 0; j < f.taps; ++j) sum += int(s[j]) * c[j];
        // Only the top is clipped: the cubic's overshoot can pass 15 bits,
        // its negative lobes never reach -32768.
        out[x] = std::int16_t(std::min(sum >> 7, 32767));
    }
}

void filter_row_scalar(const std::uint8_t* src, const RowFilter& f, std::int16_t* out) {
    filter_outputs_scalar(src, f, 0, f.outputs, out);
}

namespace {

// Negative sums go to 0, those past 30 bits to their top; the words wrap
// as unsigned sums, so a sum past 31 bits counts as negative.
inline std::uint32_t channel(std::uint32_t sum) {
    const std::int32_t s = std::int32_t(sum);
    if (s < 0) return 0;
    return std::uint32_t(std::min(s, (1 << 30) - 1)) >> 22;
}

}  // namespace

void words_row_scalar(const std::uint8_t* y, const ChromaTaps& chroma, std::size_t n,
                      const RgbMatrix& m, std::uint32_t* out) {
    for (std::size_t i = 0; i < n; ++i) {
        std::int32_t u = (1 << 9) - (128 << 19), v = (1 << 9) - (128 << 19);
        for (int j = 0; j < chroma.count; ++j) {
            u += chroma.u[j][i] * chroma.coeff[j];
            v += chroma.v[j][i] * chroma.coeff[j];
        }
        u >>= 10;
        v >>= 10;
        // The luma path carries 8-bit samples as value << 9.
        const std::int32_t luma = (std::int32_t(y[i]) * 512 - m.y_offset) * m.y_coeff + (1 << 21);
        const std::uint32_t yy = std::uint32_t(luma);
        const std::uint32_t r = yy + std::uint32_t(v) * std::uint32_t(m.v2r);
        const std::uint32_t g = yy + std::uint32_t(v) * std::uint32_t(m.v2g) +
                                std::uint32_t(u) * std::uint32_t(m.u2g);
        const std::uint32_t b = yy + std::uint32_t(u) * std::uint32_t(m.u2b);
        out[i] = 0xff000000u | channel(r) << 16 | channel(g) << 8 | channel(b);
    }
}

namespace {
const RgbRows rgb_rows_scalar{filter_row_scalar, words_row_scalar};
}  // namespace

const RgbRows& rgb_rows(CpuLevel level) {
#if defined(__x86_64__) || defined(__i386__)
    if (level == CpuLevel::avx2) return rgb_rows_avx2;
    if (level == CpuLevel::sse2) return rgb_rows_sse2;
#endif
    (void)level;
    return rgb_rows_scalar;
}

const RgbRows& fastest_rgb_rows() {
    static const RgbRows& rows = rgb_rows(detect_cpu_level());
    return rows;
}

}  // namespace host
