// SPDX-License-Identifier: GPL-2.0-or-later
// The loops of the RGB -> YUV rows, shared by the SSE2 and AVX2 files. Each
// includes it with its own operations type V:
//   V::group            values of V::pixels pixels (y, u, v in 32-bit lanes)
//   V::convert(p)       a group from p's words
//   V::bytes(a, b, c, d)  four groups' values as 4 * V::pixels bytes, in order
//   V::store(to, b)     those bytes
//   V::add(a, b)        lane sums
//   V::block_means(s0, s1, s2, s3)  2 * V::pixels blocks' rounded means from
//                       the vertical sums of four groups
//   V::store_means(to, m)  those 2 * V::pixels bytes
// The pixels past the last whole step go to the plain C rows. Everything
// here has internal linkage, so code built for one ISA never serves another.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/io/yuv_kernels.h"

namespace host {
namespace {

template <class V>
void full_rows(const std::uint32_t* rgb, std::size_t n, std::uint8_t* y, std::uint8_t* u,
               std::uint8_t* v) {
    constexpr std::size_t p = V::pixels, step = 4 * p;
    std::size_t i = 0;
    for (; i + step <= n; i += step) {
        const typename V::group a = V::convert(rgb + i), b = V::convert(rgb + i + p),
                                c = V::convert(rgb + i + 2 * p), d = V::convert(rgb + i + 3 * p);
        V::store(y + i, V::bytes(a.y, b.y, c.y, d.y));
        V::store(u + i, V::bytes(a.u, b.u, c.u, d.u));
        V::store(v + i, V::bytes(a.v, b.v, c.v, d.v));
    }
    full_rows_scalar(rgb + i, n - i, y + i, u + i, v + i);
}

template <class V>
void halved_rows(const std::uint32_t* top, const std::uint32_t* bottom, std::size_t n,
                 std::uint8_t* y_top, std::uint8_t* y_bottom, std::uint8_t* u, std::uint8_t* v) {
    constexpr std::size_t p = V::pixels, blocks = 2 * p;
    std::size_t i = 0;
    for (; i + blocks <= n; i += blocks) {
        const std::uint32_t* t = top + 2 * i;
        const std::uint32_t* b = bottom + 2 * i;
        const typename V::group t0 = V::convert(t), t1 = V::convert(t + p),
                                t2 = V::convert(t + 2 * p), t3 = V::convert(t + 3 * p);
        const typename V::group b0 = V::convert(b), b1 = V::convert(b + p),
                                b2 = V::convert(b + 2 * p), b3 = V::convert(b + 3 * p);
        V::store(y_top + 2 * i, V::bytes(t0.y, t1.y, t2.y, t3.y));
        V::store(y_bottom + 2 * i, V::bytes(b0.y, b1.y, b2.y, b3.y));
        V::store_means(u + i, V::block_means(V::add(t0.u, b0.u), V::add(t1.u, b1.u),
                                             V::add(t2.u, b2.u), V::add(t3.u, b3.u)));
        V::store_means(v + i, V::block_means(V::add(t0.v, b0.v), V::add(t1.v, b1.v),
                                             V::add(t2.v, b2.v), V::add(t3.v, b3.v)));
    }
    halved_rows_scalar(top + 2 * i, bottom + 2 * i, n - i, y_top + 2 * i, y_bottom + 2 * i, u + i,
                       v + i);
}

}  // namespace
}  // namespace host
