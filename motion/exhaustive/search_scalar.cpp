// SPDX-License-Identifier: GPL-2.0-or-later
// The search in plain C++: successive elimination. The sum of absolute
// differences of two squares is at least the absolute difference of their
// sums, and a 16x16 block's is at least the sum of that bound over its four
// 8x8 quarters. A candidate is computed only when that bound says it could
// still beat the best key; skipping the others cannot change the result.
#include <cstdlib>

// Plain scalar code, as the scalar level promises: the build compiles this
// file without auto-vectorisation.

#include "motion/exhaustive/search.h"
#include "motion/sad.h"

namespace exhaustive {
namespace {

struct StripOps {
    static void column_sums(const std::uint8_t* p, std::ptrdiff_t stride, int n,
                            std::uint16_t* out) {
        for (int c = 0; c < n; ++c) {
            int s = 0;
            for (int k = 0; k < 8; ++k) s += p[k * stride + c];
            out[c] = std::uint16_t(s);
        }
    }
    static void roll(const std::uint16_t* from, std::uint16_t* to, const std::uint8_t* leave,
                     const std::uint8_t* enter, int n) {
        for (int c = 0; c < n; ++c) to[c] = std::uint16_t(from[c] + enter[c] - leave[c]);
    }
    static void window_row(const std::uint16_t* line, int n, std::uint16_t* out) {
        int s = 0;
        for (int c = 0; c < 8; ++c) s += line[c];
        for (int c = 0;; ++c) {
            out[c] = std::uint16_t(s);
            if (c + 1 == n) break;
            s += line[c + 8] - line[c];
        }
    }
    static void cell_ranges(const std::uint16_t* rows, int cells, std::uint16_t* low,
                            std::uint16_t* high) {
        for (int k = 0; k < cells; ++k) {
            int lo = 65535, hi = 0;
            for (int r = 0; r < group_rows; ++r)
                for (int c = 8 * k; c < 8 * k + 8; ++c) {
                    const int v = rows[r * strip_cols + c];
                    lo = v < lo ? v : lo;
                    hi = v > hi ? v : hi;
                }
            low[k] = std::uint16_t(lo);
            high[k] = std::uint16_t(hi);
        }
    }
};

const WindowStrip& strip(const Frame& f, Scratch& scratch, int kind, int x, int y) {
    return roll_strip<StripOps>(scratch.sums[kind], f.ref[kind], f.stride, f.width, x, y);
}

int square_sum(const std::uint8_t* p, std::ptrdiff_t stride) {
    int s = 0;
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) s += p[r * stride + c];
    return s;
}

// Guards the key packing as well as the search area: dx = 32 would get the index of dx = -32 one
// row further down.
bool in_range(const Candidate& c, int kinds) {
    return c.kind >= 0 && c.kind < kinds && c.dx >= -range && c.dx < range && c.dy >= -range &&
           c.dy < range;
}

// Error and scan position in one integer, so a single comparison also settles ties. A 16x16 error
// is at most 65280, so the key stays below 2^30. Example: error 5 at kind 0, dx 0, dy 0 has index
// 32 * 64 + 32 = 2080 and key 5 * 16384 + 2080 = 84000.
template <int N>
std::uint32_t exact_key(const Frame& f, int x, int y, int kind, int dx, int dy) {
    const std::uint8_t* c = f.cur + y * f.stride + x;
    const std::uint8_t* r = f.ref[kind] + (y + dy) * f.stride + (x + dx);
    const std::int32_t e = N == 16 ? sad_16x16_c(c, r, f.stride) : sad_8x8_c(c, r, f.stride);
    return std::uint32_t(e) << 14 | scan_index(kind, dx, dy);
}

void block_search(const Frame& f, Scratch& scratch, int x, int y, const Candidate* hints,
                  int hint_count, BlockResult& out) {
    std::uint32_t best = ~0u;
    for (int h = 0; h < hint_count; ++h)
        if (in_range(hints[h], f.kinds)) {
            const std::uint32_t k = exact_key<16>(f, x, y, hints[h].kind, hints[h].dx, hints[h].dy);
            if (k < best) best = k;
        }
    int cq[4];
    for (int q = 0; q < 4; ++q)
        cq[q] = square_sum(f.cur + (y + 8 * (q >> 1)) * f.stride + x + 8 * (q & 1), f.stride);
    for (int kind = 0; kind < f.kinds; ++kind) {
        const WindowStrip& sums = strip(f, scratch, kind, x, y);
        const int o = x - sums.x;
        for (int g = 0; g < positions / group_rows; ++g) {
            // Tile t holds the displacements j - o in 8 t .. 8 t + 7 of the
            // group's rows; a bound above the best error keeps every key of
            // the tile above the best key, now and as the best falls.
            unsigned live = 0;
            for (int t = 0; t < positions / 8; ++t) {
                int bound = 0;
                for (int q = 0; q < 4; ++q) {
                    const int row = y / group_rows + g + 2 * (q >> 1), cell = o / 8 + t + (q & 1);
                    bound += outside(cq[q], group_low(sums, row)[cell],
                                     group_high(sums, row)[cell]);
                }
                if (std::uint32_t(bound) <= (best >> 14)) live |= 1u << t;
            }
            if (!live) continue;
            for (int i = group_rows * g; i < group_rows * (g + 1); ++i) {
                const std::uint16_t *top = strip_row(sums, y + i),
                                    *bottom = strip_row(sums, y + i + 8);
                for (int j = o; j < o + positions; ++j) {
                    if (!(live >> ((j - o) / 8) & 1)) continue;
                    const int bound = std::abs(cq[0] - top[j]) + std::abs(cq[1] - top[j + 8]) +
                                      std::abs(cq[2] - bottom[j]) + std::abs(cq[3] - bottom[j + 8]);
                    const std::uint32_t index = scan_index(kind, j - o - range, i - range);
                    if ((std::uint32_t(bound) << 14 | index) >= best) continue;
                    const std::uint32_t k = exact_key<16>(f, x, y, kind, j - o - range, i - range);
                    if (k < best) best = k;
                }
            }
        }
    }
    out.block = candidate_of(best);
    out.has_quarters = false;
}

Candidate quarter_search(const Frame& f, Scratch& scratch, int bx, int by, int q,
                         const Candidate& hint) {
    const int ox = 8 * (q & 1), oy = 8 * (q >> 1), x = bx + ox, y = by + oy;
    std::uint32_t best = ~0u;
    if (in_range(hint, f.kinds)) best = exact_key<8>(f, x, y, hint.kind, hint.dx, hint.dy);
    const int cs = square_sum(f.cur + y * f.stride + x, f.stride);
    for (int kind = 0; kind < f.kinds; ++kind) {
        // The block's windows, moved by the quarter's offset.
        const WindowStrip& sums = strip(f, scratch, kind, bx, by);
        const int o = bx - sums.x + ox;
        for (int g = 0; g < positions / group_rows; ++g) {
            const int group = (by + oy) / group_rows + g;
            unsigned live = 0;
            for (int t = 0; t < positions / 8; ++t) {
                const int cell = o / 8 + t;
                const int bound = outside(cs, group_low(sums, group)[cell],
                                          group_high(sums, group)[cell]);
                if (std::uint32_t(bound) <= (best >> 14)) live |= 1u << t;
            }
            if (!live) continue;
            for (int i = group_rows * g; i < group_rows * (g + 1); ++i) {
                const std::uint16_t* row = strip_row(sums, by + oy + i) + o;
                for (int j = 0; j < positions; ++j) {
                    if (!(live >> (j / 8) & 1)) continue;
                    const int bound = std::abs(cs - row[j]);
                    const std::uint32_t index = scan_index(kind, j - range, i - range);
                    if ((std::uint32_t(bound) << 14 | index) >= best) continue;
                    const std::uint32_t k = exact_key<8>(f, x, y, kind, j - range, i - range);
                    if (k < best) best = k;
                }
            }
        }
    }
    return candidate_of(best);
}

}  // namespace

Searches searches_scalar() { return Searches{block_search, quarter_search}; }

}  // namespace exhaustive
