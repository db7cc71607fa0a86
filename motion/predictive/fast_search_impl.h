// The fast path's search loop, shared by the scalar, SSE2 and AVX2 files.
// Each includes it after defining its kernels type K:
//   static std::int32_t sad16(const std::uint8_t* packed, const std::uint8_t* ref,
//                             std::ptrdiff_t stride, std::int32_t bound);
//   static std::int32_t sad8(...);  // the same for 8x8
//   static void subsample4(const std::uint8_t* src, std::uint8_t* dst, int w, int h);
// Everything here has internal linkage, so code built for one instruction
// set never serves another; for the same reason it calls no inline helper
// of a shared header.
//
// It takes the steps of PredictiveEstimator::search_block and
// search_quarters in the same order, with the same candidates, clamps and
// strict comparisons; only the scoring is cheaper (see MemoEntry).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "motion/motion_vector.h"
#include "motion/predictive/fast_search.h"
#include "video/planes.h"

namespace {
namespace fast {

inline int clamp_to(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

// The generator of random_draw.
inline int draw(std::uint32_t& state) {
    state = state * 214013u + 2531011u;
    return int((state >> 16) & 32767u);
}

struct Cand {
    int dx, dy, kind;
};

// A winner: what examine writes when a candidate is strictly smaller.
struct Best {
    int dx, dy, kind;
    std::int32_t error;
};

inline Cand cand_of(const MotionVector& v) { return Cand{v.dx, v.dy, v.kind}; }

constexpr int unit_reach = 32;

// See half_sample_candidates.
struct HalfStep {
    int dx, dy, kind;
};
constexpr HalfStep half_steps[8] = {
    {0, 0, kind_horizontal_half}, {0, 0, kind_diagonal_half},   {0, 0, kind_vertical_half},
    {-1, 0, kind_diagonal_half},  {-1, 0, kind_horizontal_half}, {-1, -1, kind_diagonal_half},
    {0, -1, kind_vertical_half},  {0, -1, kind_diagonal_half},
};

// The kernels a search is built on, as template arguments so that they
// inline into the search loop.
template <auto Sad16, auto Sad8, auto Subsample4>
struct KernelSet {
    static std::int32_t sad16(const std::uint8_t* packed, const std::uint8_t* ref,
                              std::ptrdiff_t stride, std::int32_t bound) {
        return Sad16(packed, ref, stride, bound);
    }
    static std::int32_t sad8(const std::uint8_t* packed, const std::uint8_t* ref,
                             std::ptrdiff_t stride, std::int32_t bound) {
        return Sad8(packed, ref, stride, bound);
    }
    static void subsample4(const std::uint8_t* src, std::uint8_t* dst, int w, int h) {
        Subsample4(src, dst, w, h);
    }
};

template <class K>
class Search {
public:
    explicit Search(const FastSearchJob& job) : j_(job), s_(*job.scratch) {}

    void run() {
        if (j_.steps.prepass) coarse();
        for (int by = 0; by < j_.blocks_down; ++by)
            for (int bx = 0; bx < j_.blocks_across; ++bx) block(bx, by);
    }

private:
    struct Site {
        const std::uint8_t* ref[4];
        std::ptrdiff_t stride;
        int min_dx, max_dx, min_dy, max_dy;
    };

    // The site of the size x size block at picture (x, y); packs the
    // current block and opens a fresh memo.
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
        pack<N>(j_.cur + at, stride);
        if (++s_.stamp == 0) {
            for (MemoEntry& e : s_.memo) e.stamp = 0;
            s_.stamp = 1;
        }
        return site;
    }

    template <int N>
    void pack(const std::uint8_t* src, std::ptrdiff_t stride) {
        for (int r = 0; r < N; ++r) std::memcpy(s_.packed + r * N, src + r * stride, N);
    }

    template <int N>
    static std::int32_t sad(const std::uint8_t* packed, const std::uint8_t* ref,
                            std::ptrdiff_t stride, std::int32_t bound) {
        if constexpr (N == 16)
            return K::sad16(packed, ref, stride, bound);
        else
            return K::sad8(packed, ref, stride, bound);
    }

    // A block's positions cluster; their low bits spread them over the memo.
    static int slot_of(int dx, int dy, int kind) {
        return ((dx & 15) | (dy & 15) << 4) ^ (kind * 0x45);
    }

    template <int N>
    std::int32_t error(const Site& site, int dx, int dy, int kind, std::int32_t minimum) {
        const std::uint32_t dy_kind = (std::uint32_t(dy) << 2) | std::uint32_t(kind);
        MemoEntry& e = s_.memo[slot_of(dx, dy, kind)];
        // Known: exact (below the limit it was scored against) or a bound the
        // minimum has not come down to.
        const bool known = (e.stamp == s_.stamp) & (e.dx == dx) & (e.dy_kind == dy_kind) &
                           ((e.value < e.limit) | (e.value >= minimum));
        if (known) return e.value;
        const std::int32_t v =
            sad<N>(s_.packed, site.ref[kind] + std::ptrdiff_t(dy) * site.stride + dx, site.stride,
                   minimum);
        e = MemoEntry{dx, dy_kind, s_.stamp, v, minimum};
        return v;
    }

    // Examines count candidates in order against minimum; out changes only
    // when one is strictly smaller.
    template <int N, bool ByKind>
    bool examine(const Cand* c, int count, std::int32_t& minimum, Best& out, const Site& site) {
        std::int32_t best = minimum;
        int best_dx = 0, best_dy = 0, best_kind = 0;
        bool won = false;
        for (int i = 0; i < count; ++i) {
            const int dx = clamp_to(c[i].dx, site.min_dx, site.max_dx);
            const int dy = clamp_to(c[i].dy, site.min_dy, site.max_dy);
            const int kind = ByKind ? c[i].kind : 0;
            const std::int32_t e = error<N>(site, dx, dy, kind, best);
            const bool better = e < best;
            best = better ? e : best;
            best_dx = better ? dx : best_dx;
            best_dy = better ? dy : best_dy;
            best_kind = better ? kind : best_kind;
            won = won || better;
        }
        if (won) {
            minimum = best;
            out = Best{best_dx, best_dy, best_kind, best};
        }
        return won;
    }

    // With half_pixel off the other planes hold no picture: kind 0 throughout.
    template <int N>
    bool by_kind(const Cand* c, int count, std::int32_t& minimum, Best& out, const Site& site) {
        if (!j_.half_pixel) return examine<N, false>(c, count, minimum, out, site);
        return examine<N, true>(c, count, minimum, out, site);
    }

    static int unit_steps(Cand* dst, const Best& source) {
        int n = 0;
        for (int v = -1; v <= 1; ++v)
            for (int h = -1; h <= 1; ++h)
                dst[n++] = Cand{clamp_to(source.dx + h, -unit_reach, unit_reach),
                                clamp_to(source.dy + v, -unit_reach, unit_reach), 0};
        return n;
    }

    static int grid(Cand* dst, int cx, int cy, int reach, int step) {
        int n = 0;
        for (int v = -reach; v <= reach; v += step)
            for (int h = -reach; h <= reach; h += step) {
                if (v == 0 && h == 0) continue;
                dst[n++] = Cand{cx + h, cy + v, 0};
            }
        return n;
    }

    static int half_samples(Cand* dst, int dx, int dy) {
        for (int i = 0; i < 8; ++i)
            dst[i] = Cand{dx + half_steps[i].dx, dy + half_steps[i].dy, half_steps[i].kind};
        return 8;
    }

    // See neighbourhood_candidates.
    int neighbourhood(Cand* dst, int idx) {
        const int a = j_.blocks_across;
        int n = 0;
        dst[n++] = Cand{0, 0, 0};
        const int column = idx % a;
        const int count = a * j_.blocks_down;
        for (int row = -1; row <= 1; ++row)
            for (int o = -1; o <= 1; ++o) {
                const int c = column + o;
                const int j = idx + row * a + o;
                if (c < 1 || c > a - 2 || j < 0 || j >= count) continue;
                dst[n++] = cand_of(j_.last_field[j]);
                dst[n++] = cand_of(j_.coarse_field[j]);
                if (j < idx) dst[n++] = cand_of(j_.field[j]);
            }
        while (n < 15) {
            const int dx = draw(*j_.random_state) % 15 - 7;
            const int dy = draw(*j_.random_state) % 15 - 7;
            dst[n++] = Cand{dx, dy, 0};
        }
        return n;
    }

    // The pre-pass; see PredictiveEstimator::coarse_search. Its candidates
    // are distinct and inside the subsampled planes: no clamp, no memo.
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
        for (int jj = 0; jj < areas_down; ++jj)
            for (int k = 0; k < areas_across; ++k) {
                const std::ptrdiff_t at = origin + 16 * jj * stride + 16 * k;
                pack<16>(sub_cur + at, stride);
                const std::uint8_t* ref = sub_ref + at;
                // The zero vector, then the +-8 grid in steps of 2.
                std::int32_t best = K::sad16(s_.packed, ref, stride, error_unset);
                int best_dx = 0, best_dy = 0;
                for (int v = -8; v <= 8; v += 2)
                    for (int h = -8; h <= 8; h += 2) {
                        if (v == 0 && h == 0) continue;
                        const std::int32_t e =
                            K::sad16(s_.packed, ref + std::ptrdiff_t(v) * stride + h, stride, best);
                        const bool better = e < best;
                        best = better ? e : best;
                        best_dx = better ? h : best_dx;
                        best_dy = better ? v : best_dy;
                    }
                const MotionVector spread{4 * best_dx, 4 * best_dy, 0, best, 0,
                                          {nullptr, nullptr, nullptr, nullptr}};
                for (int r = 4 * jj; r < 4 * jj + 4; ++r)
                    for (int c = 4 * k; c < 4 * k + 4; ++c)
                        j_.coarse_field[std::size_t(r) * std::size_t(a) + std::size_t(c)] = spread;
            }
    }

    void block(int bx, int by) {
        const int a = j_.blocks_across;
        const int idx = by * a + bx;
        const int x = 16 * bx, y = 16 * by;
        const Site site = open<16>(x, y);
        const QualitySteps& steps = j_.steps;
        Cand list[32];

        // Predicted set, unit step and half-sample step share one minimum.
        std::int32_t minimum = error_unset;
        const int m = neighbourhood(list, idx);
        list[m] = cand_of(j_.coarse_field[idx]);
        Best entry{0, 0, 0, 0};
        by_kind<16>(list, m + 1, minimum, entry, site);

        if (steps.unit_step) {
            unit_steps(list, entry);
            examine<16, false>(list, 9, minimum, entry, site);
        }

        if (steps.step_iterations > 0) {
            // Its own minimum, from the coarse vector; it must beat the block.
            Best refine{0, 0, 0, 0};
            if (steps.prepass) {
                refine.dx = j_.coarse_field[idx].dx;
                refine.dy = j_.coarse_field[idx].dy;
            }
            std::int32_t step_minimum = error_unset;
            list[0] = Cand{0, 0, 0};
            for (int n = 0; n < steps.step_iterations; ++n) {
                const int s = 8 >> n;
                if (n == 0) {
                    grid(list + 1, refine.dx, refine.dy, s, s);
                    examine<16, false>(list, 9, step_minimum, refine, site);
                } else {
                    grid(list, refine.dx, refine.dy, s, s);
                    examine<16, false>(list, 8, step_minimum, refine, site);
                }
            }
            if (step_minimum < minimum) {
                entry = refine;
                minimum = step_minimum;
            }
        }

        if (j_.half_pixel) {
            half_samples(list, entry.dx, entry.dy);
            by_kind<16>(list, 8, minimum, entry, site);
        }

        MotionVector& record = j_.field[idx];
        release_quarters(record);
        record = MotionVector{entry.dx, entry.dy, entry.kind, entry.error, 0,
                              {nullptr, nullptr, nullptr, nullptr}};

        if (steps.quarter_search && minimum > split_threshold) quarters(x, y, idx);
    }

    static int append_seed(Cand* dst, const MotionVector& record) {
        if (!record.split) {
            dst[0] = cand_of(record);
            return 1;
        }
        for (int q = 0; q < 4; ++q) dst[q] = cand_of(*record.sub[q]);
        return 4;
    }

    void quarters(int x, int y, int idx) {
        const int a = j_.blocks_across;
        MotionVector& entry = j_.field[idx];
        Cand seeds[13], list[9];
        int t = 0;
        seeds[t++] = cand_of(entry);
        if (idx > a) t += append_seed(seeds + t, j_.field[idx - a]);
        if (idx > 0) t += append_seed(seeds + t, j_.field[idx - 1]);
        t += append_seed(seeds + t, j_.last_field[idx]);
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
            Best best{0, 0, 0, 0};
            examine<8, false>(seeds, t, minimum, best, site);
            unit_steps(list, best);
            examine<8, false>(list, 9, minimum, best, site);
            if (j_.half_pixel) {
                // Around the block's vector, not the quarter's.
                half_samples(list, entry.dx, entry.dy);
                examine<8, true>(list, 8, minimum, best, site);
            }
            *quarter = MotionVector{best.dx, best.dy, best.kind, best.error, 0,
                                    {nullptr, nullptr, nullptr, nullptr}};
        }
        entry.split = 1;
    }

    const FastSearchJob& j_;
    FastScratch& s_;
};

}  // namespace fast
}  // namespace
