// SPDX-License-Identifier: GPL-2.0-or-later
// The horizontal chroma filter's loop, shared by the SSE2 and AVX2 files.
// Each includes it with its own operations type V:
//   V::vec, V::outputs          a register, and the outputs of one phase it holds
//   V::coefficients(a, b)       two taps' coefficients, paired for multiply-adds
//   V::phase(s, coeff, pairs)   V::outputs outputs of one phase from as many
//                               consecutive source positions
//   V::store(o, v)              those outputs
//   V::store_interleaved(o, even, odd)  two phases' outputs, alternating
// The outputs outside the filter's span, and those too near the row's end
// for whole loads, go to the plain C row. Everything here has internal
// linkage, so code built for one ISA never serves another.
#pragma once

#include <algorithm>
#include <cstdint>

#include "host/ffmpeg/rgb_kernels.h"

namespace host {
namespace {

template <class V>
void filter_row(const std::uint8_t* src, const RowFilter& f, std::int16_t* out) {
    if (!f.period) return filter_row_scalar(src, f, out);
    filter_outputs_scalar(src, f, 0, f.span_begin, out);
    constexpr int n = V::outputs;
    const int pairs = (f.phase_taps + 1) / 2;
    typename V::vec coeff[2][4];
    for (int p = 0; p < f.period; ++p)
        for (int j = 0; j < pairs; ++j)
            coeff[p][j] = V::coefficients(f.phase_coeff[p][2 * j], f.phase_coeff[p][2 * j + 1]);
    // Each load reads n samples: stop before any would pass the row.
    const int count = (f.span_end - f.span_begin) / f.period;
    int last = count;
    for (int p = 0; p < f.period; ++p)
        last = std::min(last, f.samples - (f.phase_pos[p] + 2 * pairs + n - 2));
    int k = 0;
    std::int16_t* o = out + f.span_begin;
    if (f.period == 1) {
        for (; k + n <= last; k += n)
            V::store(o + k, V::phase(src + f.phase_pos[0] + k, coeff[0], pairs));
    } else {
        for (; k + n <= last; k += n)
            V::store_interleaved(o + 2 * k, V::phase(src + f.phase_pos[0] + k, coeff[0], pairs),
                                 V::phase(src + f.phase_pos[1] + k, coeff[1], pairs));
    }
    filter_outputs_scalar(src, f, f.span_begin + k * f.period, f.outputs, out);
}

}  // namespace
}  // namespace host
