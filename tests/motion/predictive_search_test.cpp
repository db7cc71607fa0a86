// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/module/plugin_host.h"
#include "motion/sad.h"
#include "motion/motion_vector.h"
#include "motion/predictive/fast_search.h"
#include "motion/predictive/predictive_estimator.h"
#include "tests/support/instance_record.h"
#include "tests/support/clips.h"
#include "tests/support/module_paths.h"
#include "common/planes.h"

namespace {

constexpr int B = BORDER;

struct Noise {
    std::uint32_t s;
    explicit Noise(std::uint32_t seed) : s(seed * 2654435761u + 1) {}
    std::uint8_t next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return std::uint8_t(s >> 24);
    }
};

using Plane = std::vector<std::uint8_t>;

// A bordered plane of exactly (w + 96) x (h + 96) samples whose border
// repeats the nearest picture sample.
Plane bordered(int w, int h, const std::function<int(int, int)>& picture) {
    const int pw = w + 2 * B, ph = h + 2 * B;
    Plane p(std::size_t(pw) * ph);
    for (int r = 0; r < ph; ++r)
        for (int c = 0; c < pw; ++c)
            p[std::size_t(r) * pw + c] = std::uint8_t(
                picture(std::clamp(c - B, 0, w - 1), std::clamp(r - B, 0, h - 1)));
    return p;
}

Plane noise_plane(int w, int h, std::uint32_t seed) {
    Noise n(seed);
    Plane p(std::size_t(w) * h);
    for (auto& v : p) v = n.next();
    return bordered(w, h, [&](int x, int y) { return p[std::size_t(y) * w + x]; });
}

Plane uniform_plane(int w, int h, int value) {
    return bordered(w, h, [=](int, int) { return value; });
}

// The current plane and the four reference planes of one call.
struct Frames {
    int w, h;
    Plane cur, ref[4];
    const std::uint8_t* refs[4];
    Frames(int w_, int h_, Plane c, Plane r0, Plane r1, Plane r2, Plane r3)
        : w(w_), h(h_),
          cur(std::move(c)), ref{std::move(r0), std::move(r1), std::move(r2), std::move(r3)} {
        for (int k = 0; k < 4; ++k) refs[k] = ref[k].data();
    }
    int stride() const { return w + 2 * B; }
};

Frames noise_frames(int w, int h, std::uint32_t seed) {
    return Frames(w, h, noise_plane(w, h, seed), noise_plane(w, h, seed + 1),
                  noise_plane(w, h, seed + 2), noise_plane(w, h, seed + 3),
                  noise_plane(w, h, seed + 4));
}

// The scoring variants: the reference path, whose kernel calls the spy
// below sees one by one, and the fast path at every level the CPU has.
struct Variant {
    SearchPath path;
    CpuLevel level;
};
std::vector<Variant> variants() {
    std::vector<Variant> v{{SearchPath::reference, CpuLevel::scalar}};
    for (CpuLevel level : {CpuLevel::scalar, CpuLevel::sse2, CpuLevel::avx2})
        if (int(level) <= int(detect_cpu_level())) v.push_back({SearchPath::fast, level});
    return v;
}
std::ostream& operator<<(std::ostream& os, const Variant& v) {
    return os << (v.path == SearchPath::reference ? "reference" : "fast") << " level "
              << int(v.level);
}

struct Estimate {
    PredictiveEstimator est;
    std::vector<MotionVector> field;
    Estimate(int w, int h, Variant v = {SearchPath::reference, CpuLevel::scalar}) {
        EXPECT_TRUE(est.init(w, h, v.path, predictive_kernels(v.level).fast_search));
        field.resize(std::size_t(est.blocks_across()) * est.blocks_down(), initial_vector());
    }
    ~Estimate() { release_field_quarters(); }
    void release_field_quarters() {
        for (auto& v : field) release_quarters(v);
    }
    void run(const Frames& f, int quality, bool half_pixel) {
        est.estimate(f.cur.data(), f.refs, f.w, f.h, field.data(), std::uint8_t(quality),
                     half_pixel);
    }
};

// Everything a vector stands for, quarters included, for comparisons.
struct Flat {
    int dx, dy, kind, error, split;
    bool operator==(const Flat&) const = default;
};
std::vector<Flat> flatten(const MotionVector* field, std::size_t count) {
    std::vector<Flat> out;
    for (std::size_t i = 0; i < count; ++i) {
        const MotionVector& v = field[i];
        out.push_back({v.dx, v.dy, v.kind, v.error, v.split});
        if (v.split)
            for (const MotionVector* q : v.sub) out.push_back({q->dx, q->dy, q->kind, q->error, 9});
    }
    return out;
}

// Kernel spy: records every block difference the search asks for, then
// computes it with the scalar reference (or with a landscape, below).
struct Read {
    int size;
    const std::uint8_t* a;
    const std::uint8_t* b;
    std::ptrdiff_t stride;
};
std::vector<Read>* g_reads = nullptr;
std::function<std::int32_t(const Read&)>* g_landscape = nullptr;

std::int32_t spy_16(const std::uint8_t* a, const std::uint8_t* b, std::ptrdiff_t stride) {
    g_reads->push_back({16, a, b, stride});
    if (g_landscape) return (*g_landscape)(g_reads->back());
    return sad_16x16_c(a, b, stride);
}
std::int32_t spy_8(const std::uint8_t* a, const std::uint8_t* b, std::ptrdiff_t stride) {
    g_reads->push_back({8, a, b, stride});
    if (g_landscape) return (*g_landscape)(g_reads->back());
    return sad_8x8_c(a, b, stride);
}

struct KernelSpy {
    SadKernels saved = sad_kernels_selected;
    std::vector<Read> reads;
    std::function<std::int32_t(const Read&)> landscape;
    KernelSpy() {
        g_reads = &reads;
        sad_kernels_selected = SadKernels{spy_16, spy_8};
    }
    ~KernelSpy() {
        sad_kernels_selected = saved;
        g_reads = nullptr;
        g_landscape = nullptr;
    }
    void set_landscape(std::function<std::int32_t(const Read&)> f) {
        landscape = std::move(f);
        g_landscape = &landscape;
    }
    int count(int size) const {
        return int(std::count_if(reads.begin(), reads.end(),
                                 [=](const Read& r) { return r.size == size; }));
    }
};

bool inside(const std::uint8_t* p, int size, std::ptrdiff_t stride, const std::uint8_t* base,
            std::size_t bytes) {
    if (p < base || p >= base + bytes) return false;
    const std::size_t off = std::size_t(p - base);
    return off % std::size_t(stride) + std::size_t(size) <= std::size_t(stride) &&
           off + std::size_t(size - 1) * std::size_t(stride) + std::size_t(size) <= bytes;
}

// Where a read of the main pass points: block position, displacement, kind.
struct Examined {
    int x, y, dx, dy, kind;
};
Examined decode(const Read& r, const Frames& f) {
    const std::ptrdiff_t stride = f.stride();
    const std::ptrdiff_t at = r.a - f.cur.data();
    Examined e{int(at % stride) - B, int(at / stride) - B, 0, 0, -1};
    for (int k = 0; k < 4; ++k)
        if (r.b >= f.ref[k].data() && r.b < f.ref[k].data() + f.ref[k].size()) e.kind = k;
    const std::ptrdiff_t d = r.b - f.ref[e.kind].data() - at;
    std::ptrdiff_t dy = d / stride, dx = d % stride;
    if (dx > stride / 2) dx -= stride, ++dy;
    if (dx < -stride / 2) dx += stride, --dy;
    e.dx = int(dx);
    e.dy = int(dy);
    return e;
}

void expect_zero_field(const MotionVector* field, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        SCOPED_TRACE(testing::Message() << "block " << i);
        EXPECT_EQ(field[i].dx, 0);
        EXPECT_EQ(field[i].dy, 0);
        EXPECT_EQ(field[i].kind, 0);
        EXPECT_EQ(field[i].error, 0);
        EXPECT_EQ(field[i].split, 0);
    }
}

TEST(PredictiveSearch, UniformAndIdenticalPicturesGiveZeroFields) {
    // The zero vector is examined first; nothing later is strictly smaller.
    struct Size {
        int w, h;
    };
    for (const Size sz : {Size{100, 50}, Size{37, 21}, Size{128, 80}}) {
        const Frames uniform(sz.w, sz.h, uniform_plane(sz.w, sz.h, 77),
                             uniform_plane(sz.w, sz.h, 77), uniform_plane(sz.w, sz.h, 77),
                             uniform_plane(sz.w, sz.h, 77), uniform_plane(sz.w, sz.h, 77));
        // The first call of a pass: reference and current are one picture;
        // the half-sample planes hold anything at all.
        Frames identical = noise_frames(sz.w, sz.h, 5);
        identical.ref[0] = identical.cur;
        identical.refs[0] = identical.ref[0].data();
        for (const Frames* f : std::initializer_list<const Frames*>{&uniform, &identical})
            for (int q : {100, 90, 60, 45, 35, 20})
                for (bool half : {false, true})
                    for (const Variant& var : variants()) {
                        SCOPED_TRACE(testing::Message()
                                     << sz.w << "x" << sz.h << " q " << q << " half " << half
                                     << (f == &uniform ? " uniform" : " identical") << " " << var);
                        Estimate e(sz.w, sz.h, var);
                        for (int call = 0; call < 2; ++call) {
                            e.run(*f, q, half);
                            expect_zero_field(e.field.data(), e.field.size());
                            expect_zero_field(e.est.last_field(), e.field.size());
                        }
                    }
    }
}

TEST(PredictiveSearch, QualitySelectsTheSteps) {
    // One 16x16 block of noise against other noise: every candidate matches
    // badly, so the block always splits when the quarter search is on. The
    // kernel calls show which steps ran: 16 predicted (zero, 14 random,
    // coarse), 9 unit steps, 9 + 8 per further step iteration, 8 half-sample;
    // per quarter 2 seeds, 9 unit steps and 8 half-sample.
    struct Case {
        int quality, iterations;
        bool unit, quarters;
    };
    const Case cases[] = {
        {100, 4, true, true},  {91, 4, true, true},  {90, 2, true, true},  {71, 2, true, true},
        {70, 4, true, true},   {51, 4, true, true},  {50, 4, false, true}, {41, 4, false, true},
        {40, 0, false, true},  {35, 0, false, true}, {31, 0, false, true}, {30, 4, false, false},
        {20, 4, false, false}, {0, 4, false, false},
    };
    const Frames f = noise_frames(16, 16, 11);
    for (const Case& c : cases)
        for (bool half : {false, true}) {
            SCOPED_TRACE(testing::Message() << "quality " << c.quality << " half " << half);
            Estimate e(16, 16);
            KernelSpy spy;
            e.run(f, c.quality, half);
            const int steps = c.iterations ? 9 + 8 * (c.iterations - 1) : 0;
            EXPECT_EQ(spy.count(16), 16 + (c.unit ? 9 : 0) + steps + (half ? 8 : 0));
            EXPECT_EQ(spy.count(8), c.quarters ? 4 * (2 + 9 + (half ? 8 : 0)) : 0);
            EXPECT_EQ(e.field[0].split, c.quarters ? 1 : 0);
            EXPECT_GT(e.field[0].error, quarter_search_minimum);

            // The step search: first the zero vector and the ring of 8, then
            // per iteration the ring of the next step around its best so far.
            const int first = 16 + (c.unit ? 9 : 0);
            const int ring[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0},
                                    {1, 0},   {-1, 1}, {0, 1},  {1, 1}};
            for (int n = 0; n < c.iterations; ++n) {
                const int s = 8 >> n;
                const int at = n == 0 ? first + 1 : first + 9 + 8 * (n - 1);
                const Examined west = decode(spy.reads[std::size_t(at + 3)], f);
                const int cx = west.dx + s, cy = west.dy;
                if (n == 0) {
                    const Examined z = decode(spy.reads[std::size_t(first)], f);
                    EXPECT_EQ(z.dx, 0);
                    EXPECT_EQ(z.dy, 0);
                    EXPECT_EQ(cx, 0);
                    EXPECT_EQ(cy, 0);
                }
                for (int i = 0; i < 8; ++i) {
                    const Examined p = decode(spy.reads[std::size_t(at + i)], f);
                    EXPECT_EQ(p.dx, cx + ring[i][0] * s) << "iteration " << n << " slot " << i;
                    EXPECT_EQ(p.dy, cy + ring[i][1] * s) << "iteration " << n << " slot " << i;
                    EXPECT_EQ(p.kind, 0);
                }
            }
        }
}

// Content translated by (8, 16): the current block at (x, y) is the
// reference block at (x + 8, y + 16). Cells of 4 x 4 samples line up with
// the subsampling grid, so the pre-pass finds the vector exactly.
Frames translated_frames(int w, int h) {
    auto cell = [](int x, int y) {
        std::uint32_t v = std::uint32_t(x >> 2) * 73856093u ^ std::uint32_t(y >> 2) * 19349663u;
        v ^= v >> 13;
        v *= 0x5bd1e995u;
        return int((v >> 24) & 255);
    };
    Plane cur = bordered(w, h, cell);
    Plane ref = bordered(w, h, [&](int x, int y) { return cell(x - 8, y - 16); });
    return Frames(w, h, std::move(cur), ref, ref, ref, ref);
}

TEST(PredictiveSearch, PrepassCoversWholeAreasOnly) {
    struct Case {
        int w, h, quality, areas_across, areas_down;
    };
    for (const Case c :
         {Case{100, 50, 100, 1, 0}, Case{100, 100, 100, 1, 1}, Case{100, 100, 71, 1, 1},
          Case{100, 100, 70, 0, 0}, Case{200, 130, 91, 3, 2}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " q " << c.quality);
        const Frames f = translated_frames(c.w, c.h);
        Estimate e(c.w, c.h);
        KernelSpy spy;
        e.run(f, c.quality, false);
        const int a = e.est.blocks_across(), b = e.est.blocks_down();
        int prepass = 0;
        for (const Read& r : spy.reads)
            if (r.a < f.cur.data() || r.a >= f.cur.data() + f.cur.size()) ++prepass;
        EXPECT_EQ(prepass, 81 * c.areas_across * c.areas_down);
        // Block 0's step search starts from its coarse vector: after 16
        // predicted and 9 unit-step reads, the zero vector, then the ring of 8.
        {
            const MotionVector& start = e.est.coarse_field()[0];
            const std::size_t at = std::size_t(prepass) + 25;
            const Examined z = decode(spy.reads[at], f);
            EXPECT_EQ(z.dx, 0);
            EXPECT_EQ(z.dy, 0);
            const Examined nw = decode(spy.reads[at + 1], f), se = decode(spy.reads[at + 8], f);
            EXPECT_EQ(nw.dx, start.dx - 8);
            EXPECT_EQ(nw.dy, start.dy - 8);
            EXPECT_EQ(se.dx, start.dx + 8);
            EXPECT_EQ(se.dy, start.dy + 8);
            if (c.areas_down > 0) {
                EXPECT_EQ(start.dy, 16);
            }
        }
        for (int by = 0; by < b; ++by)
            for (int bx = 0; bx < a; ++bx) {
                const MotionVector& v = e.est.coarse_field()[by * a + bx];
                SCOPED_TRACE(testing::Message() << "block " << bx << "," << by);
                if (bx < 4 * c.areas_across && by < 4 * c.areas_down) {
                    // Whole-sample, multiples of 8; exact where the displaced
                    // area lies inside the picture.
                    EXPECT_EQ(v.kind, 0);
                    EXPECT_EQ(v.dx % 8, 0);
                    EXPECT_EQ(v.dy % 8, 0);
                    EXPECT_LE(std::abs(v.dx), 32);
                    EXPECT_LE(std::abs(v.dy), 32);
                    if (64 * (bx / 4) + 72 <= c.w && 64 * (by / 4) + 80 <= c.h) {
                        EXPECT_EQ(v.dx, 8);
                        EXPECT_EQ(v.dy, 16);
                        EXPECT_EQ(v.error, 0);
                    }
                } else {
                    EXPECT_EQ(v.dx, 0);
                    EXPECT_EQ(v.dy, 0);
                    EXPECT_EQ(v.kind, 1);
                    EXPECT_EQ(v.error, error_unset);
                }
                EXPECT_EQ(v.split, 0);
            }
        // The coarse vector reaches the blocks: where the displaced block
        // lies inside the picture the translation is found exactly.
        if (c.areas_down > 0)
            for (int by = 0; by < b; ++by)
                for (int bx = 0; bx < a; ++bx)
                    if (16 * bx + 8 + 16 <= c.w && 16 * by + 16 + 16 <= c.h) {
                        EXPECT_EQ(e.field[std::size_t(by * a + bx)].dx, 8) << bx << "," << by;
                        EXPECT_EQ(e.field[std::size_t(by * a + bx)].dy, 16) << bx << "," << by;
                        EXPECT_EQ(e.field[std::size_t(by * a + bx)].error, 0);
                    }
    }
}

TEST(PredictiveSearch, PrepassStaysInsideItsSubsampledPlanes) {
    // No clamp there: the +-8 grid around each area fits the 12-sample
    // subsampled border for every picture size.
    struct Size {
        int w, h;
    };
    for (const Size sz :
         {Size{64, 64}, Size{65, 127}, Size{127, 64}, Size{191, 250}, Size{320, 200}}) {
        SCOPED_TRACE(testing::Message() << sz.w << "x" << sz.h);
        const Frames f = noise_frames(sz.w, sz.h, 21);
        Estimate e(sz.w, sz.h);
        KernelSpy spy;
        e.run(f, 100, false);
        const std::size_t bytes = std::size_t(e.est.sub_width()) * e.est.sub_height();
        int prepass = 0;
        for (const Read& r : spy.reads) {
            if (r.a >= f.cur.data() && r.a < f.cur.data() + f.cur.size()) continue;
            ++prepass;
            ASSERT_EQ(r.stride, e.est.sub_width());
            ASSERT_TRUE(inside(r.a, 16, r.stride, e.est.subsampled_current(), bytes));
            ASSERT_TRUE(inside(r.b, 16, r.stride, e.est.subsampled_reference(), bytes));
        }
        EXPECT_EQ(prepass, 81 * (sz.w / 64) * (sz.h / 64));
    }
}

// One 16x16 block: the current picture uniform 100, the reference 110 with
// a few samples nearer, placed inside so that the best window holds them all.
Frames threshold_frames(int best_error) {
    // 2560 - 10 per sample equal to the current, - 9 for one sample off by 1.
    const int exact = best_error == 2500 ? 6 : 5;
    const int near = best_error == 2501 ? 1 : 0;
    Plane cur = uniform_plane(16, 16, 100);
    Plane ref = bordered(16, 16, [=](int x, int y) {
        const int i = (y - 5) * 3 + (x - 5);
        if (x >= 5 && x <= 7 && y >= 5 && y <= 6) {
            if (i < exact) return 100;
            if (i < exact + near) return 101;
        }
        return 110;
    });
    return Frames(16, 16, std::move(cur), ref, ref, ref, ref);
}

TEST(PredictiveSearch, SplitsAboveTheThresholdAndKeepsTheBlockError) {
    struct Case {
        int best, quality;
        bool half;
        int split;
    };
    for (const Case c :
         {Case{2500, 100, false, 0}, Case{2501, 100, false, 1}, Case{2501, 100, true, 1},
          Case{2501, 35, false, 1}, Case{2500, 35, false, 0}, Case{2501, 30, false, 0}}) {
        for (const Variant& var : variants()) {
            SCOPED_TRACE(testing::Message()
                         << c.best << " q " << c.quality << " half " << c.half << " " << var);
            const Frames f = threshold_frames(c.best);
            Estimate e(16, 16, var);
            e.run(f, c.quality, c.half);
            const MotionVector& v = e.field[0];
            EXPECT_EQ(v.error, c.best);
            EXPECT_EQ(v.split, c.split);
            const std::ptrdiff_t stride = f.stride(), origin = B * stride + B;
            EXPECT_EQ(sad_16x16_c(f.cur.data() + origin,
                                  f.ref[v.kind].data() + origin + v.dy * stride + v.dx, stride),
                      v.error);
            const MotionVector& kept = e.est.last_field()[0];
            EXPECT_EQ(kept.split, c.split);
            EXPECT_EQ(kept.error, c.best);
            if (!c.split) continue;
            for (int q = 0; q < 4; ++q) {
                const MotionVector* r = v.sub[q];
                ASSERT_NE(r, nullptr);
                EXPECT_EQ(r->split, 0);
                EXPECT_LE(r->error, 640);
                const std::ptrdiff_t at = origin + 8 * (q >> 1) * stride + 8 * (q & 1);
                EXPECT_EQ(sad_8x8_c(f.cur.data() + at,
                                    f.ref[r->kind].data() + at + r->dy * stride + r->dx, stride),
                          r->error);
                // last_field has its own copies.
                ASSERT_NE(kept.sub[q], nullptr);
                EXPECT_NE(kept.sub[q], r);
                EXPECT_EQ(kept.sub[q]->dx, r->dx);
                EXPECT_EQ(kept.sub[q]->dy, r->dy);
                EXPECT_EQ(kept.sub[q]->kind, r->kind);
                EXPECT_EQ(kept.sub[q]->error, r->error);
            }
            // Quarter 0 holds every nearer sample: 640 - 10 * 5 - 9.
            EXPECT_EQ(v.sub[0]->error, 581);
        }
    }
}

TEST(PredictiveSearch, KindsFollowHalfPixel) {
    // The kind-1 plane equals the current picture: with half_pixel on the
    // initial kind-1 records win at (0, 0); with it off no vector, block or
    // quarter, may name another plane than 0.
    const int w = 100, h = 50;
    Frames f = noise_frames(w, h, 31);
    f.ref[1] = f.cur;
    f.refs[1] = f.ref[1].data();
    for (int q : {100, 60, 35})
        for (const Variant& var : variants()) {
            SCOPED_TRACE(testing::Message() << q << " " << var);
            Estimate off(w, h, var);
            off.run(f, q, false);
            off.run(f, q, false);
            int splits = 0;
            for (const MotionVector& v : off.field) {
                EXPECT_EQ(v.kind, 0);
                EXPECT_GT(v.error, 0);
                if (v.split) {
                    ++splits;
                    for (const MotionVector* r : v.sub) EXPECT_EQ(r->kind, 0);
                }
            }
            EXPECT_GT(splits, 0);

            Estimate on(w, h, var);
            on.run(f, q, true);
            for (const MotionVector& v : on.field) {
                EXPECT_EQ(v.dx, 0);
                EXPECT_EQ(v.dy, 0);
                EXPECT_EQ(v.kind, 1);
                EXPECT_EQ(v.error, 0);
                EXPECT_EQ(v.split, 0);
            }
        }
}

// A landscape for the single block of a 16x16 picture: the error of each
// examined (dx, dy, kind), 2000 where not given.
struct Landscape {
    struct Point {
        int dx, dy, kind, error;
    };
    std::vector<Point> points;
    std::int32_t operator()(const Examined& e) const {
        for (const Point& p : points)
            if (p.dx == e.dx && p.dy == e.dy && p.kind == e.kind) return p.error;
        return 2000;
    }
};

TEST(PredictiveSearch, LaterStepsReplaceOnlyWhenStrictlySmaller) {
    // The first random candidate (0, 3) leads the predicted set with 500.
    // The step search walks (8, 8), (12, 12), (14, 14), (15, 15) with its
    // own minimum although each is worse than 500; its end must beat 500.
    struct Case {
        const char* name;
        int quality;
        bool half;
        std::vector<Landscape::Point> extra;
        int dx, dy, kind, error;
    };
    const std::vector<Landscape::Point> walk = {
        {0, 0, 0, 1000}, {8, 8, 0, 900}, {12, 12, 0, 800}, {14, 14, 0, 700}, {0, 3, 0, 500}};
    const Case cases[] = {
        {"step search ends better", 50, false, {{15, 15, 0, 400}}, 15, 15, 0, 400},
        {"step search ends worse", 50, false, {{15, 15, 0, 600}}, 0, 3, 0, 500},
        {"step search ends equal", 50, false, {{15, 15, 0, 500}}, 0, 3, 0, 500},
        {"unit step better", 60, false, {{1, 4, 0, 499}}, 1, 4, 0, 499},
        {"unit step equal", 60, false, {{1, 4, 0, 500}}, 0, 3, 0, 500},
        {"half-sample better", 50, true, {{-1, 2, 3, 450}}, -1, 2, 3, 450},
        {"half-sample equal", 50, true, {{-1, 2, 3, 500}}, 0, 3, 0, 500},
        // The step search's 400 becomes the block's minimum for the steps after it.
        {"half-sample against the step result",
         50,
         true,
         {{15, 15, 0, 400}, {15, 15, 2, 450}, {14, 14, 3, 399}},
         14,
         14,
         3,
         399},
    };
    const Frames f = noise_frames(16, 16, 41);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Landscape land;
        land.points = c.extra;
        land.points.insert(land.points.end(), walk.begin(), walk.end());
        Estimate e(16, 16);
        KernelSpy spy;
        spy.set_landscape([&](const Read& r) { return land(decode(r, f)); });
        e.run(f, c.quality, c.half);
        EXPECT_EQ(e.field[0].dx, c.dx);
        EXPECT_EQ(e.field[0].dy, c.dy);
        EXPECT_EQ(e.field[0].kind, c.kind);
        EXPECT_EQ(e.field[0].error, c.error);
        EXPECT_EQ(e.field[0].split, 0);
    }
}

TEST(PredictiveSearch, QuarterSeedsServeAllFourQuarters) {
    // Each quarter examines the same seeds first: the block's own vector and
    // last_field's, here split into four quarters of its own. Its half-sample
    // step goes around the block's vector, not the quarter's.
    const Frames f = noise_frames(16, 16, 51);
    Estimate e(16, 16);
    e.run(f, 35, true);  // splits; last_field keeps four quarter records
    ASSERT_EQ(e.est.last_field()[0].split, 1);
    std::vector<Examined> seeds;
    for (const MotionVector* q : e.est.last_field()[0].sub)
        seeds.push_back({0, 0, q->dx, q->dy, 0});
    KernelSpy spy;
    e.run(f, 35, true);
    const int per_quarter = 5 + 9 + 8;
    ASSERT_EQ(spy.count(8), 4 * per_quarter);
    const MotionVector& v = e.field[0];
    ASSERT_EQ(v.split, 1);
    std::vector<Read> quarter_reads;
    for (const Read& r : spy.reads)
        if (r.size == 8) quarter_reads.push_back(r);
    CandidateList half{};
    half_sample_candidates(half.slot, v);
    int moved = 0;
    for (int q = 0; q < 4; ++q) {
        SCOPED_TRACE(q);
        const Read* r = &quarter_reads[std::size_t(q) * per_quarter];
        const Examined own = decode(r[0], f);
        EXPECT_EQ(own.x, 8 * (q & 1));
        EXPECT_EQ(own.y, 8 * (q >> 1));
        EXPECT_EQ(own.dx, v.dx);
        EXPECT_EQ(own.dy, v.dy);
        for (int i = 0; i < 4; ++i) {
            const Examined s = decode(r[1 + i], f);
            EXPECT_EQ(s.dx, seeds[std::size_t(i)].dx);
            EXPECT_EQ(s.dy, seeds[std::size_t(i)].dy);
        }
        for (int i = 0; i < 8; ++i) {
            const Examined h = decode(r[14 + i], f);
            EXPECT_EQ(h.dx, half.slot[i].dx);
            EXPECT_EQ(h.dy, half.slot[i].dy);
            EXPECT_EQ(h.kind, half.slot[i].kind);
        }
        // The unit step is around the quarter's best seed.
        const Examined centre = decode(r[5 + 4], f);
        moved += centre.dx != v.dx || centre.dy != v.dy;
    }
    // Otherwise the half-sample centre would not tell block from quarter.
    EXPECT_GT(moved, 0);
}

TEST(PredictiveSearch, ExaminedBlocksStayInsideThePaddedPlanes) {
    // Extreme history, exact-size planes: every read must stay inside its
    // plane, and every stored vector inside the range of its block.
    struct Size {
        int w, h;
    };
    for (const Size sz : {Size{37, 21}, Size{100, 50}, Size{16, 16}, Size{1, 1}, Size{130, 70}})
        for (int q : {100, 60, 20})
            for (bool half : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << sz.w << "x" << sz.h << " q " << q << " half " << half);
                const Frames f = noise_frames(sz.w, sz.h, 61);
                Estimate e(sz.w, sz.h);
                MotionVector* last = e.est.last_field();
                const int extremes[4][2] = {
                    {1000, 1000}, {-1000, -1000}, {1000, -1000}, {-1000, 1000}};
                for (std::size_t i = 0; i < e.field.size(); ++i) {
                    last[i].dx = extremes[i % 4][0];
                    last[i].dy = extremes[i % 4][1];
                    last[i].kind = int(i % 4);
                    if (i % 3 == 0) {
                        last[i].split = 1;
                        for (int k = 0; k < 4; ++k) {
                            last[i].sub[k] = create_quarter();
                            last[i].sub[k]->dx = extremes[k][0] * 3;
                            last[i].sub[k]->dy = extremes[(k + 1) % 4][1] * 3;
                        }
                    }
                }
                KernelSpy spy;
                e.run(f, q, half);
                e.run(f, q, half);
                for (const Read& r : spy.reads) {
                    if (r.a < f.cur.data() || r.a >= f.cur.data() + f.cur.size()) continue;
                    ASSERT_TRUE(inside(r.a, r.size, r.stride, f.cur.data(), f.cur.size()));
                    bool ok = false;
                    for (int k = 0; k < 4; ++k)
                        ok = ok || inside(r.b, r.size, r.stride, f.ref[k].data(), f.ref[k].size());
                    ASSERT_TRUE(ok);
                }
                const int a = e.est.blocks_across();
                for (std::size_t i = 0; i < e.field.size(); ++i) {
                    const MotionVector& v = e.field[i];
                    const int x = 16 * int(i % std::size_t(a)), y = 16 * int(i / std::size_t(a));
                    EXPECT_GE(v.dx, -B - x);
                    EXPECT_LE(v.dx, sz.w + B - 16 - x);
                    EXPECT_GE(v.dy, -B - y);
                    EXPECT_LE(v.dy, sz.h + B - 16 - y);
                    if (!v.split) continue;
                    for (int k = 0; k < 4; ++k) {
                        const int qx = x + 8 * (k & 1), qy = y + 8 * (k >> 1);
                        EXPECT_GE(v.sub[k]->dx, -B - qx);
                        EXPECT_LE(v.sub[k]->dx, sz.w + B - 8 - qx);
                        EXPECT_GE(v.sub[k]->dy, -B - qy);
                        EXPECT_LE(v.sub[k]->dy, sz.h + B - 8 - qy);
                    }
                }
            }
}

TEST(PredictiveSearch, ClampedWinnerKeepsItsClampedComponents) {
    // The reference's top-left corner sample differs from the rest of the
    // picture, so only windows wholly in the corner of the border match a
    // current picture of that value. last_field's (-1000, -1000) reaches one
    // only by being clamped to (-48, -48).
    const int w = 64, h = 48;
    const Plane cur = uniform_plane(w, h, 50);
    const Plane ref = bordered(w, h, [](int x, int y) { return x == 0 && y == 0 ? 50 : 200; });
    const Frames f(w, h, cur, ref, ref, ref, ref);
    for (const Variant& var : variants()) {
        SCOPED_TRACE(var);
        Estimate e(w, h, var);
        for (std::size_t i = 0; i < e.field.size(); ++i) {
            e.est.last_field()[i].dx = -1000;
            e.est.last_field()[i].dy = -1000;
            e.est.last_field()[i].kind = 0;
        }
        e.run(f, 60, false);
        EXPECT_EQ(e.field[0].dx, -48);
        EXPECT_EQ(e.field[0].dy, -48);
        EXPECT_EQ(e.field[0].error, 0);
        // Block 1 at x = 16 clamps to (-64, -48), also all corner.
        EXPECT_EQ(e.field[1].dx, -64);
        EXPECT_EQ(e.field[1].dy, -48);
        EXPECT_EQ(e.field[1].error, 0);
    }
}

// How a sequence pans over its scene: frame t is shifted by (t * step)
// modulo span in each direction, over a scene margin samples larger than the
// picture; noisy adds a little fresh noise to every frame.
struct Pan {
    int step_x, span_x, step_y, span_y, margin;
    bool noisy;
};
// Gentle: vectors vary and some blocks split.
constexpr Pan gentle{3, 20, 5, 17, 64, true};
// Far: vectors reach the ends of the ranges, so the search confines them at
// the unit step's +-32 and at the plane's edges.
constexpr Pan far_pan{41, 150, 37, 140, 160, false};

std::vector<Plane> moving_sequence(int w, int h, int frames, std::uint32_t seed, Pan pan = gentle) {
    const int bw = w + pan.margin, bh = h + pan.margin;
    Noise n(seed);
    std::vector<std::uint8_t> scene(std::size_t(bw) * bh);
    for (auto& v : scene) v = n.next();
    std::vector<Plane> out;
    for (int t = 0; t < frames; ++t) {
        const int ox = (t * pan.step_x) % pan.span_x, oy = (t * pan.step_y) % pan.span_y;
        out.push_back(bordered(w, h, [&](int x, int y) {
            const int v = scene[std::size_t(y + oy) * bw + x + ox];
            return pan.noisy ? std::clamp(v + int(n.next() % 9) - 4, 0, 255) : v;
        }));
    }
    return out;
}

// The pipeline's call pattern over a sequence: against the previous frame,
// then against the next one; half-sample planes stand in as shifted copies.
struct Pass {
    std::vector<Plane> seq;
    int w, h, quality;
    bool half;
    std::vector<std::vector<Flat>> results;
    std::unique_ptr<Estimate> e;
    std::vector<MotionVector> prev_field, next_field;
    int frame = 0;
    Pass(int w_, int h_, int q, bool hp, std::uint32_t seed,
         Variant v = {SearchPath::reference, CpuLevel::scalar})
        : Pass(moving_sequence(w_, h_, 6, seed), w_, h_, q, hp, v) {}
    Pass(std::vector<Plane> frames, int w_, int h_, int q, bool hp, Variant v)
        : seq(std::move(frames)), w(w_), h(h_), quality(q), half(hp) {
        e = std::make_unique<Estimate>(w, h, v);
        prev_field = next_field = e->field;
    }
    ~Pass() {
        for (auto& v : prev_field) release_quarters(v);
        for (auto& v : next_field) release_quarters(v);
    }
    void call(const Plane& cur, const Plane& ref, std::vector<MotionVector>& field) {
        const std::uint8_t* refs[4] = {ref.data(), ref.data() + 1, ref.data() + w + 96,
                                       ref.data() + w + 97};
        e->est.estimate(cur.data(), refs, w, h, field.data(), std::uint8_t(quality), half);
        results.push_back(flatten(field.data(), field.size()));
    }
    // One run call; false when the sequence is done.
    bool step() {
        if (frame + 1 >= int(seq.size())) return false;
        const Plane& cur = seq[std::size_t(frame)];
        call(cur, frame == 0 ? cur : seq[std::size_t(frame - 1)], prev_field);
        call(cur, seq[std::size_t(frame + 1)], next_field);
        ++frame;
        return true;
    }
};

TEST(PredictiveSearch, PassesRepeatAndInstancesKeepTheirOwnHistory) {
    struct Setting {
        int w, h, q;
        bool half;
    };
    const Setting first{96, 80, 100, true}, second{70, 50, 45, false};
    Pass a1(first.w, first.h, first.q, first.half, 71),
        b1(second.w, second.h, second.q, second.half, 72);
    while (a1.step()) {
    }
    while (b1.step()) {
    }
    // The same frames again give the same vectors, quarters included.
    Pass a2(first.w, first.h, first.q, first.half, 71);
    while (a2.step()) {
    }
    EXPECT_EQ(a2.results, a1.results);
    // Two instances interleaved call by call give what each gives alone.
    Pass a3(first.w, first.h, first.q, first.half, 71),
        b3(second.w, second.h, second.q, second.half, 72);
    bool more = true;
    while (more) {
        more = a3.step();
        more = b3.step() || more;
    }
    EXPECT_EQ(a3.results, a1.results);
    EXPECT_EQ(b3.results, b1.results);
    // The sequence is not trivial: some vectors are non-zero and some split.
    int moved = 0, split = 0;
    for (const auto& field : a1.results)
        for (const Flat& v : field) {
            moved += v.dx != 0 || v.dy != 0;
            split += v.split == 1;
        }
    EXPECT_GT(moved, 0);
    EXPECT_GT(split, 0);
}

TEST(PredictiveSearch, FastPathDecidesLikeTheReference) {
    // Every vector, error, split, quarter and the history must agree bit for
    // bit, call after call: noise that splits often, and frames of a clip.
    struct Size {
        int w, h;
    };
    std::vector<std::pair<std::string, std::vector<Plane>>> sources;
    for (const Size sz : {Size{96, 80}, Size{37, 21}, Size{176, 144}})
        sources.push_back({std::to_string(sz.w) + "x" + std::to_string(sz.h),
                           moving_sequence(sz.w, sz.h, 5, 101 + std::uint32_t(sz.w))});
    sources.push_back({"112x96 panning", moving_sequence(112, 96, 5, 303, far_pan)});
    const testclip::Frames clip = testclip::read_clip("walkers.mkv", 5, 192, 144);
    if (clip.frames.size() == 5) {
        std::vector<Plane> frames;
        for (const auto& f : clip.frames) frames.push_back(testclip::bordered_luma(f, 192, 144));
        sources.push_back({"walkers 192x144", std::move(frames)});
    } else {
        ADD_FAILURE() << "the walkers clip could not be read";
    }
    const std::vector<Variant> all = variants();
    for (const auto& [name, frames] : sources) {
        const int w = name.starts_with("walkers") ? 192 : std::stoi(name);
        const int h = name.starts_with("walkers") ? 144
                                                  : std::stoi(name.substr(name.find('x') + 1));
        for (int q : {100, 90, 60, 45, 35, 20})
            for (bool half : {false, true}) {
                Pass ref(frames, w, h, q, half, all[0]);
                while (ref.step()) {
                }
                for (std::size_t i = 1; i < all.size(); ++i) {
                    SCOPED_TRACE(testing::Message()
                                 << name << " q " << q << " half " << half << " " << all[i]);
                    Pass fast(frames, w, h, q, half, all[i]);
                    while (fast.step()) {
                    }
                    EXPECT_EQ(fast.results, ref.results);
                    EXPECT_EQ(fast.e->est.random_state(), ref.e->est.random_state());
                    const std::size_t n = ref.prev_field.size();
                    EXPECT_EQ(flatten(fast.e->est.last_field(), n),
                              flatten(ref.e->est.last_field(), n));
                    EXPECT_EQ(flatten(fast.e->est.coarse_field(), n),
                              flatten(ref.e->est.coarse_field(), n));
                }
            }
    }
}

TEST(PredictiveSearch, FastPathTakesAShiftOnlyTheHistoryHolds) {
    // A textured block on a flat picture, shifted beyond the rings' reach.
    // Without the pre-pass only the last field's vector finds it, and none
    // of its neighbours has moved in this call.
    constexpr int w = 112, h = 96, dx = 20, dy = 12, x0 = 48, y0 = 48;
    Noise n(505);
    std::vector<int> patch(256);
    for (auto& v : patch) v = n.next();
    const auto textured = [&](int x, int y) {
        return x >= x0 && x < x0 + 16 && y >= y0 && y < y0 + 16
                   ? patch[std::size_t((y - y0) * 16 + x - x0)]
                   : 128;
    };
    const Plane cur = bordered(w, h, textured);
    const Plane ref = bordered(w, h, [&](int x, int y) { return textured(x - dx, y - dy); });
    const std::size_t block = 3 * 7 + 3;  // the textured one, at (48, 48)
    std::vector<Flat> want;
    for (const Variant& v : variants()) {
        SCOPED_TRACE(testing::Message() << v);
        Pass p({cur, ref}, w, h, 60, false, v);
        p.e->est.last_field()[block].dx = dx;
        p.e->est.last_field()[block].dy = dy;
        p.call(cur, ref, p.prev_field);
        EXPECT_EQ(p.prev_field[block].dx, dx);
        EXPECT_EQ(p.prev_field[block].dy, dy);
        EXPECT_EQ(p.prev_field[block].error, 0);
        if (want.empty())
            want = p.results.back();
        else
            EXPECT_EQ(p.results.back(), want);
    }
}

TEST(PredictiveSearch, OtherPictureSizeLeavesTheFieldAlone) {
    const Frames f = noise_frames(40, 40, 81);
    Estimate e(48, 40);  // same block counts, other width
    for (auto& v : e.field) v.dx = 5;
    e.run(f, 100, false);
    for (const auto& v : e.field) EXPECT_EQ(v.dx, 5);
    EXPECT_EQ(e.est.random_state(), 1001u);
}

// Through the module: the fields of each instance, run by run, with other
// instances interleaved call by call.
struct ModuleRun {
    int w, h, quality;
    bool half;
    std::uint32_t seed;
};
std::vector<std::vector<std::vector<Flat>>> run_module(host::PluginModule& module,
                                                       const std::vector<ModuleRun>& runs,
                                                       int frames) {
    std::vector<std::unique_ptr<host::FilterInstance>> list;
    std::vector<std::vector<Plane>> seqs;
    for (const ModuleRun& m : runs) {
        list.push_back(std::make_unique<host::FilterInstance>(module));
        InstanceRecord s = record_of(*list.back());
        s.settings.me_quality = std::uint8_t(m.quality);
        s.settings.half_pixel = std::uint8_t(m.half);
        s.settings.draw_nothing = 1;
        list.back()->start(m.w, m.h);
        seqs.push_back(moving_sequence(m.w, m.h, frames, m.seed));
    }
    std::vector<std::vector<std::vector<Flat>>> out(runs.size());
    for (int t = 0; t < frames; ++t)
        for (std::size_t i = 0; i < runs.size(); ++i) {
            host::FilterInstance& inst = *list[i];
            const int pw = inst.width() + 2 * B;
            for (int r = 0; r < inst.height(); ++r)
                for (int c = 0; c < inst.width(); ++c)
                    inst.source_row(r)[c] =
                        std::uint32_t(seqs[i][std::size_t(t)][std::size_t(r + B) * pw + c + B]) *
                        0x010101u;
            EXPECT_EQ(inst.run(t), "");
            const InstanceRecord s = record_of(inst);
            out[i].push_back(flatten(s.pipeline.prev_field, block_count(s.pipeline)));
            out[i].push_back(flatten(s.pipeline.next_field, block_count(s.pipeline)));
        }
    for (auto& inst : list) inst->end();
    return out;
}

TEST(PredictiveModule, InstancesInterleavedMatchEachAlone) {
    host::PluginModule module(denoising_module);
    const ModuleRun first{64, 48, 100, true, 91}, second{72, 52, 45, false, 92};
    const auto both = run_module(module, {first, second}, 5);
    const auto alone_first = run_module(module, {first}, 5);
    const auto alone_second = run_module(module, {second}, 5);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0], alone_first[0]);
    EXPECT_EQ(both[1], alone_second[0]);
    // The module really estimates: the panning scene moves the vectors.
    int moved = 0;
    for (const auto& field : both[0])
        for (const Flat& v : field) moved += v.dx != 0 || v.dy != 0;
    EXPECT_GT(moved, 0);
}

}  // namespace
