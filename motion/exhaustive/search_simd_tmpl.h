// SPDX-License-Identifier: GPL-2.0-or-later
// The search for one vector width, shared by the SSE2 and AVX2 files. Each
// includes it with its own operations type V. Everything here has internal
// linkage, so code built for one ISA never serves another.
//
// Per block and kind the search takes one of two exact routes:
// - elimination: a lower bound for every candidate from 8x8 window sums of
//   the reference (|sum a - sum b| <= SAD, added over the four quarters),
//   read from the strip the block shares with its neighbours; one pass lists
//   the candidates whose bound does not exceed the best error so far, and
//   only those are computed. Cheap where the picture has structure and a
//   good match.
// - dense: every candidate of all four quarters at once, several
//   displacements per register (one PSADBW lane per displacement), into
//   tables of 16-bit errors; the block errors are the sums of its quarters.
//   Used where the bound would leave too many candidates (noise, flat areas
//   with a poor best match); it also yields the quarter results for free.
// Both end in the candidate with the smallest (error, kind, dy, dx), which is
// what the plain scan finds.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#include "motion/exhaustive/search.h"

namespace exhaustive::simd {
namespace {

// Bound survivors above which the dense route is cheaper.
constexpr int dense_above_block = 1200;
constexpr int dense_above_quarter = 200;
// A best first guess this poor (an average difference above 32 per sample)
// leaves bounds from window sums far below it: go dense at once.
constexpr std::uint32_t dense_block_error = 8192;

// Errors of one square (or block) against all 64 x 64 displacements, in the
// dense route's layout: row dy + 32, then the element order of V.
struct ErrorTable {
    std::uint16_t at[per_kind];
};

// Candidates left by the bounds, at most the dense thresholds (and what one
// vector adds past them).
struct Survivors {
    int count;
    std::uint32_t
        at[(dense_above_block > dense_above_quarter ? dense_above_block : dense_above_quarter) + 32];
};

inline int square_sum(const std::uint8_t* p, std::ptrdiff_t stride) {
    int s = 0;
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) s += p[r * stride + c];
    return s;
}

inline bool in_range(const Candidate& c, int kinds) {
    return c.kind >= 0 && c.kind < kinds && c.dx >= -range && c.dx < range && c.dy >= -range &&
           c.dy < range;
}

inline int low_bit(unsigned m) { return __builtin_ctz(m); }

// The largest bound that can still beat the best key: its error (a bound equal
// to it may belong to a candidate earlier in scan order).
inline int limit_of(std::uint32_t best_key) {
    const std::uint32_t e = best_key >> 14;
    return int(e > 65535u ? 65535u : e);
}

template <class V>
struct Search {
    using vec = typename V::vec;
    static constexpr int words = V::bytes / 2;        // u16 per register
    static constexpr int lanes = V::bytes / 8;        // PSADBW sums per register
    static constexpr int passes = positions / words;  // registers per table row

    // Displacement index (dx + 32) of element e of register p of a table row
    // in the dense layout: four accumulators a packed per 64-bit lane l, each
    // lane 8 displacements on.
    static int dense_dx(int p, int e) {
        return 8 * lanes * (p / 2) + 4 * (p % 2) + (e % 4) + 8 * (e / 4);
    }

    // The strip's rows, a vector at a time. A last vector past the end is
    // moved back to end there (the overlap recomputes equal values), so
    // nothing past the border is read.
    template <class Body>
    static void across(int n, Body body) {
        for (int v = 0;; v += words) {
            if (v > n - words) v = n - words;
            body(v);
            if (v == n - words) break;
        }
    }
    struct StripOps {
        static void column_sums(const std::uint8_t* p, std::ptrdiff_t stride, int n,
                                std::uint16_t* out) {
            across(n, [&](int v) {
                vec s = V::widen(p + v);
                for (int k = 1; k < 8; ++k) s = V::add16(s, V::widen(p + k * stride + v));
                V::storew(out + v, s);
            });
        }
        static void roll(const std::uint16_t* from, std::uint16_t* to, const std::uint8_t* leave,
                         const std::uint8_t* enter, int n) {
            across(n, [&](int v) {
                V::storew(to + v, V::sub16(V::add16(V::loadw(from + v), V::widen(enter + v)),
                                           V::widen(leave + v)));
            });
        }
        static void window_row(const std::uint16_t* line, int n, std::uint16_t* out) {
            across(n, [&](int v) {
                vec s = V::loadw(line + v);
                for (int k = 1; k < 8; ++k) s = V::add16(s, V::loadw(line + v + k));
                V::storew(out + v, s);
            });
        }
        static void cell_ranges(const std::uint16_t* rows, int cells, std::uint16_t* low,
                                std::uint16_t* high) {
            V::cell_ranges(rows, cells, low, high);
        }
    };

    static const WindowStrip& strip(const Frame& f, Scratch& scratch, int kind, int x, int y) {
        return roll_strip<StripOps>(scratch.sums[kind], f.ref[kind], f.stride, f.width, x, y);
    }

    // Dense errors of the 8x8 square at c against the reference squares whose
    // top-left corners are r + dy * stride + dx, dy, dx in 0..63. Eight
    // accumulators per step: displacement base + a + 8 * lane.
    static void square_table(const std::uint8_t* c, const std::uint8_t* r, std::ptrdiff_t stride,
                             ErrorTable& out) {
        if constexpr (V::own_dense) {
            V::square_table(c, r, stride, out.at);
            return;
        }
        std::uint16_t* o = out.at;
        for (int i = 0; i < positions; ++i, r += stride)
            for (int base = 0; base < positions; base += 8 * lanes, o += 2 * words) {
                const std::uint8_t* q = r + base;
                const std::uint8_t* cr = c;
                vec a0 = V::zero(), a1 = V::zero(), a2 = V::zero(), a3 = V::zero(), a4 = V::zero(),
                    a5 = V::zero(), a6 = V::zero(), a7 = V::zero();
#pragma GCC unroll 1
                for (int k = 0; k < 8; ++k, q += stride, cr += stride) {
                    const vec cur = V::broadcast8(cr);
                    a0 = V::add32(a0, V::sad(V::load(q), cur));
                    a1 = V::add32(a1, V::sad(V::load(q + 1), cur));
                    a2 = V::add32(a2, V::sad(V::load(q + 2), cur));
                    a3 = V::add32(a3, V::sad(V::load(q + 3), cur));
                    a4 = V::add32(a4, V::sad(V::load(q + 4), cur));
                    a5 = V::add32(a5, V::sad(V::load(q + 5), cur));
                    a6 = V::add32(a6, V::sad(V::load(q + 6), cur));
                    a7 = V::add32(a7, V::sad(V::load(q + 7), cur));
                }
                V::storew(o, V::pack4(a0, a1, a2, a3));
                V::storew(o + words, V::pack4(a4, a5, a6, a7));
            }
    }

    // The first (in scan order) smallest entry of a dense table, as a key.
    static std::uint32_t first_min(const ErrorTable& t, int kind) {
        // One pass keeps each row's minimum; only the first row holding the
        // table's minimum is read again.
        std::uint16_t row_min[positions][words];
        vec m = V::set16(65535);
        for (int i = 0; i < positions; ++i) {
            const std::uint16_t* row = t.at + i * positions;
            vec r = V::min16(V::loadw(row), V::loadw(row + words));
            for (int p = 2; p < passes; p += 2)
                r = V::min16(r,
                             V::min16(V::loadw(row + p * words), V::loadw(row + (p + 1) * words)));
            V::storew(row_min[i], r);
            m = V::min16(m, r);
        }
        const int best = V::hmin16(m);
        const vec want = V::set16(best);
        for (int i = 0; i < positions; ++i) {
            if (!V::eq16_mask(V::loadw(row_min[i]), want)) continue;
            int dx = positions;
            for (int p = 0; p < passes; ++p) {
                unsigned mask = V::eq16_mask(V::loadw(t.at + i * positions + p * words), want);
                while (mask) {
                    const int e = low_bit(mask) / 2;
                    mask &= mask - 1;
                    mask &= mask - 1;
                    const int d = dense_dx(p, e);
                    if (d < dx) dx = d;
                }
            }
            return std::uint32_t(best) << 14 | std::uint32_t(kind * per_kind + i * positions + dx);
        }
        return ~0u;  // not reached: the minimum is in the table
    }

    static std::uint32_t exact16(const Frame& f, int x, int y, int kind, int dx, int dy) {
        const std::int32_t e = V::sad16(f.cur + y * f.stride + x,
                                        f.ref[kind] + (y + dy) * f.stride + (x + dx), f.stride);
        return std::uint32_t(e) << 14 | scan_index(kind, dx, dy);
    }
    static std::uint32_t exact8(const Frame& f, int x, int y, int kind, int dx, int dy) {
        const std::int32_t e = V::sad8(f.cur + y * f.stride + x,
                                       f.ref[kind] + (y + dy) * f.stride + (x + dx), f.stride);
        return std::uint32_t(e) << 14 | scan_index(kind, dx, dy);
    }

    // The registers of each group's rows that hold a tile whose bound does
    // not exceed limit; a tile holds the displacements 8 t .. 8 t + 7 of its
    // group. Term t adds the distance of c[t] from the cells from cell[t] on
    // of group group[t] + g. Cells hold sums below 2^14, so four distances
    // add up without overflow.
    template <int Terms>
    static void live_registers(const WindowStrip& s, const int c[], const int group[],
                               const int cell[], int limit, unsigned* live) {
        static_assert(passes == 4 || passes == 8);
        __m128i v[Terms];
        int slot[Terms];
        for (int t = 0; t < Terms; ++t) {
            v[t] = _mm_set1_epi16(short(c[t]));
            slot[t] = group[t] % strip_groups;
        }
        const __m128i lim = _mm_set1_epi16(short(limit)), zero = _mm_setzero_si128();
        for (int g = 0; g < positions / group_rows; ++g) {
            __m128i bound = zero;
            for (int t = 0; t < Terms; ++t) {
                const __m128i lo = _mm_loadu_si128(
                    reinterpret_cast<const __m128i*>(s.low[slot[t]] + cell[t]));
                const __m128i hi = _mm_loadu_si128(
                    reinterpret_cast<const __m128i*>(s.high[slot[t]] + cell[t]));
                bound = _mm_add_epi16(
                    bound, _mm_add_epi16(_mm_subs_epu16(lo, v[t]), _mm_subs_epu16(v[t], hi)));
                if (++slot[t] == strip_groups) slot[t] = 0;
            }
            // All ones in the tiles whose bound does not exceed the limit.
            const __m128i within = _mm_cmpeq_epi16(_mm_subs_epu16(bound, lim), zero);
            if constexpr (passes == 8) {
                live[g] = unsigned(_mm_movemask_epi8(_mm_packs_epi16(within, zero)));
            } else {
                // A register spans two tiles: live unless both are dead.
                const __m128i dead = _mm_cmpeq_epi32(within, zero);
                live[g] = ~unsigned(_mm_movemask_ps(_mm_castsi128_ps(dead))) & 0xfu;
            }
        }
    }

    // The candidates whose bound does not exceed the best error so far, in
    // scan order, as bound << 12 | (dy + 32) << 6 | (dx + 32); false (and no
    // list) when there are more than most. q < 0: the block's bound from all
    // four quarter sums; q >= 0: that quarter alone. Only the registers of
    // live tiles are computed: the others hold no bound within the limit.
    static bool survivors(const WindowStrip& s, int o, int y, const int cq[4], int q,
                          std::uint32_t best, int most, Survivors& out) {
        const vec limit = V::set16(limit_of(best));
        int n = 0;
        std::uint16_t lanes[words];
        auto keep = [&](vec b, int i, int j) {
            unsigned mask = V::le16_mask(b, limit);
            if (!mask) return true;
            V::storew(lanes, b);
            do {
                const int e = low_bit(mask) / 2;
                mask &= mask - 1;
                mask &= mask - 1;
                out.at[n++] = std::uint32_t(lanes[e]) << 12 | std::uint32_t(i << 6 | (j + e));
            } while (mask);
            return n <= most;
        };
        const vec c0 = V::set16(cq[0]), c1 = V::set16(cq[1]), c2 = V::set16(cq[2]),
                  c3 = V::set16(cq[3]), cs = V::set16(q < 0 ? 0 : cq[q]);
        const int oy = q < 0 ? 0 : 8 * (q >> 1), ox = q < 0 ? 0 : 8 * (q & 1);
        // Register p of row i's bounds.
        // Row i's window rows: the top and bottom ones (q < 0), or the one.
        struct Rows {
            const std::uint16_t *top, *bottom;
        };
        auto rows_of = [&](int i) {
            if (q < 0) return Rows{strip_row(s, y + i) + o, strip_row(s, y + i + 8) + o};
            return Rows{strip_row(s, y + oy + i) + o + ox, nullptr};
        };
        // Register p of a row's bounds.
        auto bounds = [&](const Rows& r, int p) {
            const int j = p * words;
            if (q < 0)
                return V::add16(V::add16(V::absdiff16(c0, V::loadw(r.top + j)),
                                         V::absdiff16(c1, V::loadw(r.top + j + 8))),
                                V::add16(V::absdiff16(c2, V::loadw(r.bottom + j)),
                                         V::absdiff16(c3, V::loadw(r.bottom + j + 8))));
            return V::absdiff16(cs, V::loadw(r.top + j));
        };
        // The registers of each group's rows that hold a live tile.
        constexpr int groups = positions / group_rows;
        unsigned live[groups];
        if (q < 0) {
            const int c[4] = {cq[0], cq[1], cq[2], cq[3]};
            const int group[4] = {y / group_rows, y / group_rows, (y + 8) / group_rows,
                                  (y + 8) / group_rows};
            const int cell[4] = {o / 8, o / 8 + 1, o / 8, o / 8 + 1};
            live_registers<4>(s, c, group, cell, limit_of(best), live);
        } else {
            const int c[1] = {cq[q]}, group[1] = {(y + oy) / group_rows}, cell[1] = {(o + ox) / 8};
            live_registers<1>(s, c, group, cell, limit_of(best), live);
        }
        // Every eighth row first: when those already leave too many, the
        // dense route is cheaper and the list is not worth making. Row
        // 4 + 8 k opens group 1 + 2 k.
        static_assert(group_rows == 4);
        int sampled = 0;
        for (int g = 1; g < groups; g += 2) {
            if (!live[g]) continue;
            const Rows r = rows_of(group_rows * g);
            for (unsigned regs = live[g]; regs; regs &= regs - 1) {
                const int p = low_bit(regs);
                sampled += __builtin_popcount(V::le16_mask(bounds(r, p), limit));
            }
        }
        if (sampled / 2 * 8 > most) return false;
        for (int g = 0; g < groups; ++g) {
            if (!live[g]) continue;
            for (int i = group_rows * g; i < group_rows * (g + 1); ++i) {
                const Rows r = rows_of(i);
                for (unsigned regs = live[g]; regs; regs &= regs - 1) {
                    const int p = low_bit(regs);
                    if (!keep(bounds(r, p), i, p * words)) return false;
                }
            }
        }
        out.count = n;
        return true;
    }

    // Computes every survivor whose bound does not exceed the running best.
    template <bool Block>
    static std::uint32_t eliminate(const Frame& f, int x, int y, int kind, const Survivors& list,
                                   std::uint32_t best) {
        std::uint32_t limit = std::uint32_t(limit_of(best));
        for (int n = 0; n < list.count; ++n) {
            const std::uint32_t e = list.at[n];
            if ((e >> 12) > limit) continue;
            const int dx = int(e & 63) - range, dy = int((e >> 6) & 63) - range;
            const std::uint32_t k = Block ? exact16(f, x, y, kind, dx, dy)
                                          : exact8(f, x, y, kind, dx, dy);
            if (k < best) {
                best = k;
                limit = std::uint32_t(limit_of(best));
            }
        }
        return best;
    }

    static void block(const Frame& f, Scratch& scratch, int x, int y, const Candidate* hints,
                      int hint_count, BlockResult& out) {
        std::uint32_t best = ~0u;
        for (int h = 0; h < hint_count; ++h)
            if (in_range(hints[h], f.kinds)) {
                const std::uint32_t k = exact16(f, x, y, hints[h].kind, hints[h].dx, hints[h].dy);
                if (k < best) best = k;
            }
        int cq[4];
        for (int q = 0; q < 4; ++q)
            cq[q] = square_sum(f.cur + (y + 8 * (q >> 1)) * f.stride + x + 8 * (q & 1), f.stride);
        std::uint32_t quarter_best[4] = {~0u, ~0u, ~0u, ~0u};
        bool all_dense = true;
        ErrorTable table[5];  // block errors, then the four quarters
        Survivors list;
        for (int kind = 0; kind < f.kinds; ++kind) {
            if ((best >> 14) < dense_block_error) {
                const WindowStrip& sums = strip(f, scratch, kind, x, y);
                if (survivors(sums, x - sums.x, y, cq, -1, best, dense_above_block, list)) {
                    best = eliminate<true>(f, x, y, kind, list, best);
                    all_dense = false;
                    continue;
                }
            }
            for (int q = 0; q < 4; ++q) {
                const int ox = 8 * (q & 1), oy = 8 * (q >> 1);
                square_table(f.cur + (y + oy) * f.stride + x + ox,
                             f.ref[kind] + (y + oy - range) * f.stride + (x + ox - range), f.stride,
                             table[1 + q]);
            }
            for (int v = 0; v < per_kind; v += words)
                V::storew(table[0].at + v,
                          V::add16(V::add16(V::loadw(table[1].at + v), V::loadw(table[2].at + v)),
                                   V::add16(V::loadw(table[3].at + v), V::loadw(table[4].at + v))));
            const std::uint32_t k = first_min(table[0], kind);
            if (k < best) best = k;
            // The quarters matter only if the block stays above the split threshold,
            // and the best error only falls with later kinds.
            if (all_dense && (best >> 14) > std::uint32_t(quarter_search_error))
                for (int q = 0; q < 4; ++q) {
                    const std::uint32_t qk = first_min(table[1 + q], kind);
                    if (qk < quarter_best[q]) quarter_best[q] = qk;
                }
        }
        out.block = candidate_of(best);
        out.has_quarters = all_dense && out.block.error > quarter_search_error;
        if (out.has_quarters)
            for (int q = 0; q < 4; ++q) out.quarter[q] = candidate_of(quarter_best[q]);
    }

    static Candidate quarter(const Frame& f, Scratch& scratch, int x, int y, int q,
                             const Candidate& hint) {
        const int ox = 8 * (q & 1), oy = 8 * (q >> 1);
        std::uint32_t best = ~0u;
        if (in_range(hint, f.kinds)) best = exact8(f, x + ox, y + oy, hint.kind, hint.dx, hint.dy);
        int cq[4] = {};
        cq[q] = square_sum(f.cur + (y + oy) * f.stride + x + ox, f.stride);
        ErrorTable table;
        Survivors list;
        for (int kind = 0; kind < f.kinds; ++kind) {
            // The block's window sums cover its quarters' windows too.
            const WindowStrip& sums = strip(f, scratch, kind, x, y);
            if (survivors(sums, x - sums.x, y, cq, q, best, dense_above_quarter, list)) {
                best = eliminate<false>(f, x + ox, y + oy, kind, list, best);
                continue;
            }
            square_table(f.cur + (y + oy) * f.stride + x + ox,
                         f.ref[kind] + (y + oy - range) * f.stride + (x + ox - range), f.stride,
                         table);
            const std::uint32_t k = first_min(table, kind);
            if (k < best) best = k;
        }
        return candidate_of(best);
    }
};

}  // namespace
}  // namespace exhaustive::simd
