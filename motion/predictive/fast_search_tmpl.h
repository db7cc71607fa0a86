// SPDX-License-Identifier: GPL-2.0-or-later
// The fast path's search loop, built once per instruction set: the scalar,
// SSE2 and AVX2 files each include it and instantiate Search with their own
// traits type K, whose static members are that set's kernels:
//   sad16(packed, ref, stride, bound) -> std::int32_t  // bounded 16x16 difference
//   sad8(...)                                           // the same for 8x8
//   top4x8(packed, const std::uint8_t* const ref[8], stride, minimum, top[8])
//       -> unsigned                                     // rows 0 to 3, mask below minimum
//   top8x8(...)                                         // the same over rows 0 to 7
//   middle16(packed, ref, stride), bottom16(...)        // rows 4 to 7, 8 to 15, exact
//   template <int S> ring8(packed, centre, stride, minimum, top)
//                                                       // top8x8 on the ring S around centre
//   subsample4(src, dst, w, h)
// and, where it has one, pack16(src, stride, dst). A kernel given as a
// constant function pointer inlines as well as a function.
// Everything here has internal linkage, so code built for one instruction
// set never serves another; for the same reason the only shared helpers it
// calls are the static ones of candidate_sets.h, whose generators give it
// the reference path's candidates in the reference path's order.
//
// It takes the steps of PredictiveEstimator::search_block and
// search_quarters in the same order, with the same candidates, clamps and
// strict comparisons. Only the scoring is cheaper, and every shortcut
// leaves out candidates that cannot be strictly smaller than the minimum
// they meet:
// - a candidate whose first rows already reach the minimum (the first 4
//   or 8 rows, then 8, each stage for eight candidates side by side);
// - a predicted candidate that repeats the zero vector, the set's first
//   (its error equals that one's, which the minimum never exceeds
//   afterwards); per-block flags tell when a whole set would;
// - a candidate at the block's own reference block (its error is the
//   block's minimum);
// - the last step ring, when it comes back around a block whose unit step
//   found nothing smaller (those eight positions are known to be no
//   smaller than the block's error, which the step search's minimum has
//   reached).
// The zero vector's error, exact from the predicted set, opens the step
// search, whose first candidate it is. A ring whose top rows leave any
// candidate in the running has the rest of all eight scored at once; its
// winner is the first of the smallest sums, as taking them in order gives.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "motion/motion_vector.h"
#include "motion/predictive/candidate_sets.h"
#include "motion/predictive/fast_search.h"
#include "motion/predictive/packed_sad.h"
#include "common/planes.h"

namespace {
namespace fast {

constexpr int low_bit(unsigned m) { return __builtin_ctz(m); }

using candidate_sets::clamp_to;

struct Cand {
    int dx, dy, kind;
};

inline Cand cand_of(const MotionVector& v) { return Cand{v.dx, v.dy, v.kind}; }
inline Cand whole_sample(int dx, int dy) { return Cand{dx, dy, 0}; }

// A confined candidate and the reference block it reads.
struct Placed {
    const std::uint8_t* at;
    int dx, dy, kind;
};

// A block's best so far, with its error and reference block.
struct Best {
    int dx, dy, kind;
    std::int32_t error;
    const std::uint8_t* at;
};

inline Best best_of(const Placed& p, std::int32_t error) {
    return Best{p.dx, p.dy, p.kind, error, p.at};
}

constexpr int unit_reach = 32;
constexpr int ring_start = 32;  // the reach of a coarse vector
constexpr int ring_reach = ring_start + 8 + 4 + 2 + 1;

// The steps of one step-search iteration (grid_candidates' order).
constexpr const int (&ring)[8][2] = ring_steps;

// The ring's first eight rows from the blocks' addresses, for kernels with
// nothing faster.
template <auto Top8x8>
unsigned ring_by_address(int step, const std::uint8_t* packed, const std::uint8_t* centre,
                         std::ptrdiff_t stride, std::int32_t minimum, std::int32_t top[8]) {
    const std::uint8_t* at[8];
    for (int i = 0; i < 8; ++i) at[i] = centre + (ring[i][1] * stride + ring[i][0]) * step;
    return Top8x8(packed, at, stride, minimum, top);
}

template <class K>
class Search {
public:
    explicit Search(const FastSearchJob& job) : j_(job), s_(*job.scratch) {
        // The rings and the unit step read fixed offsets from their centre.
        const std::ptrdiff_t stride = std::ptrdiff_t(j_.width) + 2 * BORDER;
        for (int k = 0; k < 4; ++k)
            for (int i = 0; i < 8; ++i)
                ring_offset_[k][i] = (ring[i][1] * stride + ring[i][0]) << k;
        for (int i = 0; i < 9; ++i) square_offset_[i] = (i / 3 - 1) * stride + (i % 3 - 1);
    }

    void run() {
        if (j_.steps.prepass) coarse();
        // Whole samples only: which records of the history fields would
        // enter a predicted set (not the zero vector). Most do not, and one
        // look at these flags tells a block whose neighbours all stand
        // still. (With half samples most records have a kind of their own.)
        if (!j_.half_pixel) {
            const std::size_t count = std::size_t(j_.blocks_across) * std::size_t(j_.blocks_down);
            std::uint8_t* const last_moved = s_.moved;
            std::uint8_t* const coarse_moved = last_moved + count;
            for (std::size_t i = 0; i < count; ++i) {
                last_moved[i] = moved(j_.last_field[i]);
                coarse_moved[i] = moved(j_.coarse_field[i]);
            }
        }
        for (int by = 0; by < j_.blocks_down; ++by)
            for (int bx = 0; bx < j_.blocks_across; ++bx) {
                if (j_.half_pixel)
                    block<true>(bx, by);
                else
                    block<false>(bx, by);
            }
    }

private:
    static std::uint8_t moved(const MotionVector& v) { return std::uint8_t((v.dx | v.dy) != 0); }

    struct Site {
        const std::uint8_t* ref[4];
        std::ptrdiff_t stride;
        int min_dx, max_dx, min_dy, max_dy;
        // Whether rings around a start within +-32 stay inside: their
        // centres then never leave +-46 (steps of 8, 4 and 2), so a ring
        // reaches at most 47 away.
        bool rings_inside;
    };

    // The site of the size x size block at picture (x, y); packs the
    // current block.
    template <int N>
    Site open(int x, int y) {
        const std::ptrdiff_t stride = std::ptrdiff_t(j_.width) + 2 * BORDER;
        const std::ptrdiff_t at = (std::ptrdiff_t(y) + BORDER) * stride + x + BORDER;
        Site site;
        for (int k = 0; k < 4; ++k) site.ref[k] = j_.ref[k] + at;
        site.stride = stride;
        site.min_dx = -BORDER - x;
        site.max_dx = j_.width + BORDER - N - x;
        site.min_dy = -BORDER - y;
        site.max_dy = j_.height + BORDER - N - y;
        site.rings_inside = site.min_dx <= -ring_reach && site.max_dx >= ring_reach &&
                            site.min_dy <= -ring_reach && site.max_dy >= ring_reach;
        pack<N>(j_.cur + at, stride);
        return site;
    }

    template <int N>
    void pack(const std::uint8_t* src, std::ptrdiff_t stride) {
        // A local destination: stores through it could otherwise alias this
        // object and force reloads of its members.
        std::uint8_t* const dst = s_.packed;
        if constexpr (N == 16 && requires { K::pack16(src, stride, dst); })
            K::pack16(src, stride, dst);
        else
            for (int r = 0; r < N; ++r, src += stride) std::memcpy(dst + r * N, src, N);
    }

    // The candidate confined to the site, read from the plane of kind.
    static Placed place(const Site& site, int dx, int dy, int kind) {
        dx = clamp_to(dx, site.min_dx, site.max_dx);
        dy = clamp_to(dy, site.min_dy, site.max_dy);
        return Placed{site.ref[kind] + std::ptrdiff_t(dy) * site.stride + dx, dx, dy, kind};
    }

    // Scores the eight reference blocks batch[0 .. 8) in order against
    // minimum, those outside valid left out; returns the index of the last
    // strictly smaller one (the winner), or -1.
    // First is the rows of the first stage: 4 where most candidates are far
    // off (the pre-pass, the widest ring), 8 where they cluster around a
    // good one (three in four of those pass four rows).
    template <int First>
    [[gnu::always_inline]] int batch8(const std::uint8_t* const* batch, unsigned valid,
                                      std::int32_t& minimum, std::ptrdiff_t stride) {
        alignas(32) std::int32_t sum[8];
        const unsigned live = (First == 8 ? K::top8x8 : K::top4x8)(s_.packed, batch, stride,
                                                                   minimum, sum) &
                              valid;
        return finish<First>(
            live, sum, [&](int i) { return batch[i]; }, minimum, stride);
    }

    // The stages after the first, for the candidates live leaves in the
    // running (at(i): candidate i's block, sum[i]: its first rows). Each
    // stage scores more rows of those the rows so far leave below the
    // minimum; the survivors, exact at last, are taken in order (no branch
    // on the comparison: the minimum only ever takes a strictly smaller sum).
    template <int First, class At>
    [[gnu::always_inline]] int finish(unsigned live, std::int32_t* sum, At at,
                                      std::int32_t& minimum, std::ptrdiff_t stride) {
        if constexpr (First != 8) {
            const unsigned top_live = live;
            live = 0;
            for (unsigned m = top_live; m != 0; m &= m - 1) {
                const int i = low_bit(m);
                sum[i] += K::middle16(s_.packed, at(i), stride);
                live |= unsigned(sum[i] < minimum) << i;
            }
        }
        int won = -1;
        for (unsigned m = live; m != 0; m &= m - 1) {
            const int i = low_bit(m);
            const std::int32_t e = sum[i] + K::bottom16(s_.packed, at(i), stride);
            const bool better = e < minimum;
            minimum = better ? e : minimum;
            won = better ? i : won;
        }
        return won;
    }

    // The eight candidates step S around centre, in ring order, against
    // minimum: the index of the winner, or -1.
    template <int S>
    [[gnu::always_inline]] int ring8(const std::uint8_t* centre, std::int32_t& minimum,
                                     std::ptrdiff_t stride) {
        const std::ptrdiff_t* offset = ring_offset_[low_bit(unsigned(S))];
        const auto at = [&](int i) { return centre + offset[i]; };
        if constexpr (S == 8) {
            // The widest ring's candidates are mostly far off: four rows
            // first, from their addresses.
            const std::uint8_t* batch[8];
            for (int i = 0; i < 8; ++i) batch[i] = at(i);
            return batch8<4>(batch, 0xffu, minimum, stride);
        } else {
            alignas(32) std::int32_t sum[8];
            if (K::template ring8<S>(s_.packed, centre, stride, minimum, sum) == 0) return -1;
            // The bottom rows of all eight at once: cheaper than one by one
            // once any survives, and the winner then needs no branch (the
            // first of the smallest sums; a whole sum is never below the
            // first rows that failed).
            alignas(32) std::int32_t bottom[8];
            K::template ring8<S>(s_.packed + 128, centre + 8 * stride, stride, 0, bottom);
            std::int32_t least = sum[0] + bottom[0];
            int won = 0;
            for (int i = 1; i < 8; ++i) {
                const std::int32_t e = sum[i] + bottom[i];
                won = e < least ? i : won;
                least = e < least ? e : least;
            }
            if (least >= minimum) return -1;
            minimum = least;
            return won;
        }
    }

    // Scores the reference blocks at[0 .. count) in order against minimum,
    // eight at a time; returns the index of the last strictly smaller one
    // (the winner), or -1.
    template <int First>
    int examine16(const std::uint8_t* const* at, int count, std::int32_t& minimum,
                  std::ptrdiff_t stride) {
        int won = -1;
        for (int first = 0; first < count; first += 8) {
            const int n = count - first < 8 ? count - first : 8;
            if (n <= 2) {
                // Too few to fill a batch: one bounded difference each.
                for (int i = first; i < count; ++i) {
                    const std::int32_t e = K::sad16(s_.packed, at[i], stride, minimum);
                    const bool better = e < minimum;
                    minimum = better ? e : minimum;
                    won = better ? i : won;
                }
                break;
            }
            const std::uint8_t* const* batch = at + first;
            const std::uint8_t* padded[8];
            if (n < 8) {
                for (int i = 0; i < 8; ++i) padded[i] = batch[i < n ? i : 0];
                batch = padded;
            }
            const int w = batch8<First>(batch, (1u << n) - 1, minimum, stride);
            won = w < 0 ? won : first + w;
        }
        return won;
    }

    // Scores candidates against a block's best (whose error is the minimum):
    // the best changes only to a strictly smaller one. A candidate at the
    // best's own reference block is left out.
    bool improve(const Placed* c, int count, Best& best, const Site& site) {
        const std::uint8_t* at[24];
        int index[24];
        int n = 0;
        for (int i = 0; i < count; ++i)
            if (c[i].at != best.at) {
                at[n] = c[i].at;
                index[n++] = i;
            }
        std::int32_t minimum = best.error;
        const int w = examine16<8>(at, n, minimum, site.stride);
        if (w < 0) return false;
        best = best_of(c[index[w]], minimum);
        return true;
    }

    // The unit step around the best. Away from the +-32 limit and the
    // plane's edges the nine positions are fixed offsets from the best's;
    // it then returns whether none of the eight around it won, so that all
    // eight are known to be no smaller than the best's error.
    bool unit_step(Best& best, const Site& site) {
        const int dx = best.dx, dy = best.dy;
        if (dx > -unit_reach && dx < unit_reach && dy > -unit_reach && dy < unit_reach &&
            dx > site.min_dx && dx < site.max_dx && dy > site.min_dy && dy < site.max_dy) {
            const std::ptrdiff_t stride = site.stride;
            const std::uint8_t* centre = site.ref[0] + std::ptrdiff_t(dy) * stride + dx;
            std::int32_t minimum = best.error;
            if (centre == best.at) {
                // The centre is the best itself: the other eight, in the
                // order of the step rings.
                const int w = ring8<1>(centre, minimum, stride);
                if (w < 0) return true;
                best = Best{dx + ring[w][0], dy + ring[w][1], 0, minimum,
                            centre + ring_offset_[0][w]};
                return false;
            }
            const std::uint8_t* at[9];
            for (int i = 0; i < 9; ++i) at[i] = centre + square_offset_[i];
            const int w = examine16<8>(at, 9, minimum, stride);
            if (w < 0) return true;
            best = Best{dx + w % 3 - 1, dy + w / 3 - 1, 0, minimum, at[w]};
            return false;
        }
        Cand list[9];
        Placed placed[9];
        unit_steps(list, dx, dy);
        for (int i = 0; i < 9; ++i) placed[i] = place(site, list[i].dx, list[i].dy, 0);
        improve(placed, 9, best, site);
        return false;
    }

    // One iteration of the step search: the eight positions S away from
    // refine, against the step search's own minimum; whether one won.
    // The search starts at the zero vector or at a coarse vector, four
    // times a pre-pass winner within +-8, so within +-ring_start: at a site
    // whose rings_inside holds no ring needs confining.
    template <int S>
    bool step_ring(Best& refine, std::int32_t& minimum, const Site& site) {
        constexpr int first = S == 8 ? 4 : 8;
        const int cx = refine.dx, cy = refine.dy;
        const std::ptrdiff_t stride = site.stride;
        if (site.rings_inside || (cx - S >= site.min_dx && cx + S <= site.max_dx &&
                                  cy - S >= site.min_dy && cy + S <= site.max_dy)) {
            const std::uint8_t* centre = site.ref[0] + std::ptrdiff_t(cy) * stride + cx;
            const int w = ring8<S>(centre, minimum, stride);
            if (w < 0) return false;
            refine = Best{cx + S * ring[w][0], cy + S * ring[w][1], 0, minimum,
                          centre + ring_offset_[low_bit(unsigned(S))][w]};
            return true;
        }
        Placed placed[8];
        const std::uint8_t* at[8];
        for (int i = 0; i < 8; ++i) {
            placed[i] = place(site, cx + S * ring[i][0], cy + S * ring[i][1], 0);
            at[i] = placed[i].at;
        }
        const int w = examine16<first>(at, 8, minimum, stride);
        if (w < 0) return false;
        refine = best_of(placed[w], minimum);
        return true;
    }

    static int unit_steps(Cand* dst, int dx, int dy) {
        return candidate_sets::unit_steps(
            dx, dy, [dst, n = 0](int x, int y) mutable { dst[n++] = whole_sample(x, y); });
    }

    // The pre-pass; see PredictiveEstimator::coarse_search. Its candidates
    // are distinct and inside the subsampled planes: no clamp.
    void coarse() {
        const int padded_width = j_.width + 2 * BORDER, padded_height = j_.height + 2 * BORDER;
        const std::size_t sub_size = std::size_t(j_.sub_width) * std::size_t(j_.sub_height);
        std::uint8_t* sub_cur = j_.sub_planes;
        std::uint8_t* sub_ref = j_.sub_planes + sub_size;
        K::subsample4(j_.cur, sub_cur, padded_width, padded_height);
        K::subsample4(j_.ref[0], sub_ref, padded_width, padded_height);
        const std::ptrdiff_t stride = j_.sub_width;
        const std::ptrdiff_t origin = 12 * stride + 12;
        const int areas_across = (j_.sub_width - 24) >> 4;
        const int areas_down = (j_.sub_height - 24) >> 4;
        const int a = j_.blocks_across;
        // The +-8 grid in steps of 2 without its centre, in scan order.
        Cand grid[80];
        std::ptrdiff_t grid_offset[80];
        const int n = candidate_sets::grid(8, 2, [&, i = 0](int h, int v) mutable {
            grid[i] = whole_sample(h, v);
            grid_offset[i++] = std::ptrdiff_t(v) * stride + h;
        });
        const std::uint8_t* grid_at[80];
        for (int jj = 0; jj < areas_down; ++jj)
            for (int k = 0; k < areas_across; ++k) {
                const std::ptrdiff_t at = origin + 16 * jj * stride + 16 * k;
                pack<16>(sub_cur + at, stride);
                const std::uint8_t* ref = sub_ref + at;
                for (int i = 0; i < n; ++i) grid_at[i] = ref + grid_offset[i];
                // The zero vector, then the grid.
                std::int32_t best = K::sad16(s_.packed, ref, stride, error_unset);
                const int w = examine16<4>(grid_at, n, best, stride);
                const int best_dx = w < 0 ? 0 : grid[w].dx, best_dy = w < 0 ? 0 : grid[w].dy;
                const MotionVector spread{
                    4 * best_dx, 4 * best_dy, 0, best, 0, {nullptr, nullptr, nullptr, nullptr}};
                for (int r = 4 * jj; r < 4 * jj + 4; ++r)
                    for (int c = 4 * k; c < 4 * k + 4; ++c)
                        j_.coarse_field[std::size_t(r) * std::size_t(a) + std::size_t(c)] = spread;
            }
    }

    template <bool Half>
    void block(int bx, int by) {
        const int a = j_.blocks_across;
        const int idx = by * a + bx;
        const int x = 16 * bx, y = 16 * by;
        const Site site = open<16>(x, y);
        const QualitySteps& steps = j_.steps;
        Cand list[24];
        Placed placed[8];

        // Predicted set: the zero vector first (it always wins against the
        // unset minimum, and its error serves the step search again), then
        // the rest.
        // Every site holds the zero vector: its ranges reach 32 or more
        // either way.
        const Placed zero{site.ref[0], 0, 0, 0};
        const std::int32_t zero_error = K::sad16(s_.packed, zero.at, site.stride, error_unset);
        Best entry = best_of(zero, zero_error);
        // The step search's first three rings depend on nothing the
        // predicted set or the unit step decide, so they run first; only its
        // last ring and its verdict wait for those.
        Best refine = best_of(zero, zero_error);
        std::int32_t step_minimum = zero_error;
        if (steps.step_iterations > 0) {
            // Its own minimum, from the coarse vector; it must beat the block.
            // Slot 0 of the first iteration is the zero vector: the first
            // ring is around the starting vector, which the zero vector then
            // replaces as the best so far.
            if (steps.prepass) {
                refine.dx = j_.coarse_field[idx].dx;
                refine.dy = j_.coarse_field[idx].dy;
            }
            if (!step_ring<8>(refine, step_minimum, site)) refine = best_of(zero, zero_error);
            if (steps.step_iterations > 1) step_ring<4>(refine, step_minimum, site);
            if (steps.step_iterations > 2) step_ring<2>(refine, step_minimum, site);
        }
        // Most predicted candidates repeat the zero vector (a still
        // background, the initial history): those are dropped by their raw
        // vector, (dx, dy) as one word so that one comparison tells. Other
        // repeats cost little more to score than to look up.
        std::uint64_t kept_key[24];
        int kept_kind[Half ? 24 : 1];
        std::size_t n = 0;
        const auto add = [&](const auto& v) {  // a MotionVector or a Cand
            const std::uint64_t key = std::uint64_t(std::uint32_t(v.dx)) |
                                      std::uint64_t(std::uint32_t(v.dy)) << 32;
            kept_key[n] = key;
            if constexpr (Half) {
                kept_kind[n] = v.kind;
                n += (key != 0) | (v.kind != 0);
            } else {
                n += key != 0;
            }
        };
        if (bx >= 2 && bx + 2 < a && by >= 1 && by + 1 < j_.blocks_down) {
            // Every neighbour qualifies, and the set is full without a draw:
            // the entries of candidate_sets::neighbourhood in its order (the
            // zero vector, 9 last and coarse records, the 4 of this field
            // before idx: 23 of at least 15), then the coarse vector; the
            // zero vector's repeats dropped as below.
            // Three flags of a row at once: bytes -1 .. 1 of a 32-bit word.
            const auto three = [](const std::uint8_t* p) {
                std::uint32_t w;
                std::memcpy(&w, p - 1, 4);
                return w & (std::endian::native == std::endian::little ? 0xffffffu : 0xffffff00u);
            };
            const std::size_t count = std::size_t(a) * std::size_t(j_.blocks_down);
            const std::uint8_t* lm = s_.moved + idx;
            const std::uint8_t* cm = lm + count;
            const std::uint8_t* fm = cm + count;
            if (Half || (three(lm - a) | three(lm) | three(lm + a) | three(cm - a) | three(cm) |
                         three(cm + a) | three(fm - a) | fm[-1]) != 0) {
                for (int row = -1; row <= 1; ++row) {
                    const std::ptrdiff_t d = std::ptrdiff_t(row) * a;
                    const MotionVector* last = j_.last_field + idx + d;
                    const MotionVector* coarse = j_.coarse_field + idx + d;
                    const MotionVector* field = j_.field + idx + d;
                    for (int o = -1; o <= 1; ++o) {
                        add(last[o]);
                        add(coarse[o]);
                        if (row < 0 || (row == 0 && o < 0)) add(field[o]);
                    }
                }
                add(j_.coarse_field[idx]);
            }
        } else {
            const int m = candidate_sets::neighbourhood(list, a, j_.blocks_down, idx, j_.field,
                                                        j_.last_field, j_.coarse_field,
                                                        *j_.random_state, cand_of, whole_sample);
            list[m] = cand_of(j_.coarse_field[idx]);
            for (int i = 1; i <= m; ++i) add(list[i]);
        }
        if (n > 0) {
            Placed where[24];
            const std::uint8_t* at[24];
            for (std::size_t i = 0; i < n; ++i) {
                where[i] = place(site, std::int32_t(std::uint32_t(kept_key[i])),
                                 std::int32_t(std::uint32_t(kept_key[i] >> 32)),
                                 Half ? kept_kind[Half ? i : 0] : 0);
                at[i] = where[i].at;
            }
            std::int32_t minimum = entry.error;
            const int w = examine16<8>(at, int(n), minimum, site.stride);
            if (w >= 0) entry = best_of(where[w], minimum);
        }

        const Best predicted = entry;
        const bool settled = steps.unit_step && unit_step(entry, site);

        if (steps.step_iterations > 3 &&
            !(settled && refine.dx == predicted.dx && refine.dy == predicted.dy &&
              step_minimum <= predicted.error))
            step_ring<1>(refine, step_minimum, site);
        if (steps.step_iterations > 0 && step_minimum < entry.error) entry = refine;

        if constexpr (Half) {
            for (int i = 0; i < 8; ++i)
                placed[i] = place(site, entry.dx + half_steps[i].dx, entry.dy + half_steps[i].dy,
                                  half_steps[i].kind);
            improve(placed, 8, entry, site);
        }

        MotionVector& record = j_.field[idx];
        release_quarters(record);
        record = MotionVector{entry.dx,    entry.dy, entry.kind,
                              entry.error, 0,        {nullptr, nullptr, nullptr, nullptr}};
        if constexpr (!Half) field_moved()[idx] = moved(record);

        if (steps.quarter_search && entry.error > quarter_search_minimum) quarters(x, y, idx);
    }

    // Examines count 8x8 candidates in order against minimum; best changes
    // only when one is strictly smaller.
    template <bool ByKind>
    void examine8(const Cand* c, int count, std::int32_t& minimum, Best& best, const Site& site) {
        for (int i = 0; i < count; ++i) {
            const Placed p = place(site, c[i].dx, c[i].dy, ByKind ? c[i].kind : 0);
            const std::int32_t e = K::sad8(s_.packed, p.at, site.stride, minimum);
            if (e < minimum) {
                minimum = e;
                best = best_of(p, e);
            }
        }
    }

    void quarters(int x, int y, int idx) {
        const int a = j_.blocks_across;
        MotionVector& entry = j_.field[idx];
        Cand seeds[13], list[9];
        const int t = candidate_sets::quarter_seeds(seeds, a, idx, j_.field, j_.last_field,
                                                    cand_of);
        for (int q = 0; q < 4; ++q) {
            MotionVector* quarter = create_quarter();
            if (!quarter) {
                // Without all four quarters the block stays whole.
                release_quarters(entry);
                return;
            }
            entry.sub[q] = quarter;
            const Site site = open<8>(x + 8 * (q & 1), y + 8 * (q >> 1));
            std::int32_t minimum = error_unset;
            Best best{0, 0, 0, 0, nullptr};
            examine8<false>(seeds, t, minimum, best, site);
            unit_steps(list, best.dx, best.dy);
            examine8<false>(list, 9, minimum, best, site);
            if (j_.half_pixel) {
                // Around the block's vector, not the quarter's.
                for (int i = 0; i < 8; ++i)
                    list[i] = Cand{entry.dx + half_steps[i].dx, entry.dy + half_steps[i].dy,
                                   half_steps[i].kind};
                examine8<true>(list, 8, minimum, best, site);
            }
            *quarter = MotionVector{best.dx,    best.dy, best.kind,
                                    best.error, 0,       {nullptr, nullptr, nullptr, nullptr}};
        }
        entry.split = 1;
    }

    std::uint8_t* field_moved() const {
        return s_.moved + 2 * std::size_t(j_.blocks_across) * std::size_t(j_.blocks_down);
    }

    const FastSearchJob& j_;
    FastScratch& s_;
    std::ptrdiff_t ring_offset_[4][8];  // step 1, 2, 4, 8
    std::ptrdiff_t square_offset_[9];   // the unit step's nine, row by row
};

}  // namespace fast
}  // namespace
