// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "host/module/plugin_host.h"
#include "motion/exhaustive/exhaustive.h"
#include "tests/support/instance_record.h"
#include "tests/support/clips.h"
#include "tests/support/module_paths.h"

namespace {

constexpr int border = 48;

// A bordered luma plane filled from picture samples, the border repeating
// the nearest one, as the frame store builds it.
struct Plane {
    int width = 0, height = 0;
    std::vector<std::uint8_t> data;

    Plane() = default;
    Plane(int w, int h, const std::function<int(int, int)>& sample)
        : width(w), height(h), data(std::size_t(w + 2 * border) * (h + 2 * border)) {
        for (int r = 0; r < h + 2 * border; ++r)
            for (int c = 0; c < w + 2 * border; ++c) {
                const int y = std::clamp(r - border, 0, h - 1),
                          x = std::clamp(c - border, 0, w - 1);
                data[std::size_t(r) * (w + 2 * border) + c] = std::uint8_t(sample(x, y));
            }
    }
    static Plane from_bytes(int w, int h, std::vector<std::uint8_t> bytes) {
        Plane p;
        p.width = w;
        p.height = h;
        p.data = std::move(bytes);
        return p;
    }
    int at(int x, int y) const {
        return data[std::size_t(y + border) * (width + 2 * border) + x + border];
    }
};

Plane random_plane(int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> v(std::size_t(w) * h);
    for (auto& s : v) s = std::uint8_t(rng() & 255);
    return Plane(w, h, [&](int x, int y) { return v[std::size_t(y) * w + x]; });
}

// Half-sample planes only need to be deterministic here: the search reads
// them, it does not build them. Rounded averages with a neighbour.
Plane averaged(const Plane& p, int ox, int oy) {
    return Plane(p.width, p.height, [&](int x, int y) {
        const int x2 = std::min(x + ox, p.width - 1), y2 = std::min(y + oy, p.height - 1);
        return (p.at(x, y) + p.at(x2, y2) + 1) / 2;
    });
}

struct Pictures {
    Plane cur;
    Plane ref[4];  // by ShiftKind
    const std::uint8_t* refs[4];

    void point() {
        for (int k = 0; k < 4; ++k) refs[k] = ref[k].data.data();
    }
};

Pictures with_half_planes(Plane cur, Plane ref0) {
    Pictures p;
    p.cur = std::move(cur);
    p.ref[1] = averaged(ref0, 0, 1);
    p.ref[2] = averaged(ref0, 1, 0);
    p.ref[3] = averaged(ref0, 1, 1);
    p.ref[0] = std::move(ref0);
    p.point();
    return p;
}

// A field of initial records that releases its quarter records.
struct Field {
    std::vector<MotionVector> v;
    Field(int w, int h) : v(std::size_t(((w + 15) >> 4) * ((h + 15) >> 4)) + 1, initial_vector()) {}
    ~Field() {
        for (auto& m : v) release_quarters(m);
    }
    Field(const Field&) = delete;
    MotionVector& operator[](std::size_t i) { return v[i]; }
    std::size_t size() const { return v.size() - 1; }  // the last record is a sentinel
};

std::string describe(const MotionVector& m) {
    char text[96];
    std::snprintf(text, sizeof text, "(%d, %d) kind %d error %d split %d", m.dx, m.dy, m.kind,
                  m.error, int(m.split));
    return text;
}

// Every block vector, and the quarter vectors of split blocks, agree.
void expect_same_fields(Field& want, Field& got) {
    ASSERT_EQ(want.size(), got.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        const MotionVector &a = want[i], &b = got[i];
        EXPECT_EQ(describe(a), describe(b)) << "block " << i;
        if (a.split && b.split)
            for (int q = 0; q < 4; ++q) {
                ASSERT_TRUE(a.sub[q] && b.sub[q]);
                EXPECT_EQ(describe(*a.sub[q]), describe(*b.sub[q]))
                    << "block " << i << " quarter " << q;
            }
    }
}

struct Level {
    CpuLevel level;
    const char* name;
};

const Level all_levels[] = {
    {CpuLevel::scalar, "scalar"}, {CpuLevel::sse2, "sse2"}, {CpuLevel::avx2, "avx2"}};

class ExhaustiveLevel : public ::testing::TestWithParam<Level> {
protected:
    void SetUp() override {
        if (int(GetParam().level) > int(detect_cpu_level()))
            GTEST_SKIP() << "this CPU lacks " << GetParam().name;
    }
    void estimate(Pictures& p, Field& f, bool half_pixel) {
        exhaustive_estimate_at(GetParam().level, p.cur.data.data(), p.refs, p.cur.width,
                               p.cur.height, f.v.data(), half_pixel);
    }
};

std::string level_name(const ::testing::TestParamInfo<Level>& info) { return info.param.name; }

// --- The fast search against the plain scan ---------------------------------

struct Content {
    const char* name;
    int width, height;
    std::function<Pictures()> make;
};

Plane noisy(const Plane& p, int amplitude, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<int> noise(std::size_t(p.width) * p.height);
    for (auto& n : noise) n = int(rng() % (2 * amplitude + 1)) - amplitude;
    return Plane(p.width, p.height, [&](int x, int y) {
        return std::clamp(p.at(x, y) + noise[std::size_t(y) * p.width + x], 0, 255);
    });
}

Plane shifted(const Plane& p, int sx, int sy) {
    return Plane(p.width, p.height, [&](int x, int y) {
        return p.at(std::clamp(x - sx, 0, p.width - 1), std::clamp(y - sy, 0, p.height - 1));
    });
}

// Every 16x16 block of the current picture copies the reference at its own
// random displacement (any of the window), with light noise. The reference
// is smooth, so poor matches are not far off: the neighbours' vectors are no
// help, and the bounds must find each match.
Pictures scattered_blocks(int w, int h, unsigned seed) {
    std::mt19937 rng(seed);
    double fx[3], fy[3], ph[3];
    for (int k = 0; k < 3; ++k) {
        fx[k] = 0.05 + 0.3 * double(rng() % 1000) / 1000;
        fy[k] = 0.05 + 0.3 * double(rng() % 1000) / 1000;
        ph[k] = double(rng() % 628) / 100;
    }
    const Plane ref(w, h, [&](int x, int y) {
        double v = 128;
        for (int k = 0; k < 3; ++k)
            v += 25 * std::sin(fx[k] * x + fy[k] * y + ph[k]) * std::cos(fy[k] * x - ph[k]);
        return int(v) + int(rng() % 3);
    });
    const int across = (w + 15) >> 4;
    std::vector<std::pair<int, int>> moves(std::size_t(across * ((h + 15) >> 4)));
    for (auto& m : moves) m = {int(rng() % 64) - 32, int(rng() % 64) - 32};
    const Plane cur(w, h, [&](int x, int y) {
        const auto [dx, dy] = moves[std::size_t((y >> 4) * across + (x >> 4))];
        const int v = ref.at(std::clamp(x + dx, 0, w - 1), std::clamp(y + dy, 0, h - 1));
        return std::clamp(v + int(rng() % 5) - 2, 0, 255);
    });
    return with_half_planes(cur, ref);
}

Pictures clip_pair(const char* clip, int first, int w, int h) {
    const testclip::Frames f = testclip::read_clip(clip, first + 2, w, h);
    if (int(f.frames.size()) < first + 2) return Pictures{};
    return with_half_planes(
        Plane::from_bytes(w, h, testclip::bordered_luma(f.frames[first + 1], w, h)),
        Plane::from_bytes(w, h, testclip::bordered_luma(f.frames[first], w, h)));
}

const Content contents[] = {
    // Unrelated noise: no bound helps, every block is split-searched.
    {"random 64x48", 64, 48,
     [] { return with_half_planes(random_plane(64, 48, 1), random_plane(64, 48, 2)); }},
    {"random 33x47", 33, 47,
     [] { return with_half_planes(random_plane(33, 47, 3), random_plane(33, 47, 4)); }},
    // A moved picture with light noise: good matches, some blocks above the split threshold.
    {"moved noise 100x50", 100, 50,
     [] {
         const Plane base = random_plane(100, 50, 5);
         return with_half_planes(noisy(shifted(base, 5, -3), 6, 6), base);
     }},
    // Flat pictures with independent noise: bounds close to every error.
    {"flat noise 48x32", 48, 32,
     [] {
         const Plane flat(48, 32, [](int, int) { return 128; });
         return with_half_planes(noisy(flat, 20, 7), noisy(flat, 20, 8));
     }},
    {"smooth gradient 17x17", 17, 17,
     [] {
         const Plane a(17, 17, [](int x, int y) { return 8 * x + 3 * y; });
         return with_half_planes(a, shifted(a, 1, 2));
     }},
    // Neighbouring blocks share window sums in groups of four along a block
    // row: groups cut short at the right edge, a lone block in the last
    // group, partial last blocks, a picture one block wide.
    {"moved noise 65x40", 65, 40,
     [] {
         const Plane base = random_plane(65, 40, 15);
         return with_half_planes(noisy(shifted(base, -4, 2), 3, 16), base);
     }},
    {"moved noise 9x70", 9, 70,
     [] {
         const Plane base = random_plane(9, 70, 17);
         return with_half_planes(noisy(shifted(base, 1, 5), 3, 18), base);
     }},
    {"moved noise 16x33", 16, 33,
     [] {
         const Plane base = random_plane(16, 33, 19);
         return with_half_planes(noisy(shifted(base, 0, -6), 2, 20), base);
     }},
    {"scattered blocks 100x70", 100, 70, [] { return scattered_blocks(100, 70, 22); }},
    {"scattered blocks 9x40", 9, 40, [] { return scattered_blocks(9, 40, 24); }},
    {"scattered blocks 130x20", 130, 20, [] { return scattered_blocks(130, 20, 26); }},
    {"walkers 176x144", 176, 144, [] { return clip_pair("walkers.mkv", 20, 176, 144); }},
    {"walkers 200x72", 200, 72, [] { return clip_pair("walkers.mkv", 24, 200, 72); }},
    {"tree 160x120", 160, 120, [] { return clip_pair("tree.mkv", 30, 160, 120); }},
};

TEST_P(ExhaustiveLevel, FastSearchEqualsPlainScan) {
    for (const Content& c : contents) {
        Pictures p = c.make();
        if (p.cur.data.empty()) {
            ADD_FAILURE() << c.name << ": the clip could not be read (is ffmpeg installed?)";
            continue;
        }
        for (bool half_pixel : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (half_pixel ? ", half-pixel" : ", whole samples"));
            Field want(c.width, c.height), got(c.width, c.height);
            exhaustive_estimate_reference(sad_kernels(CpuLevel::scalar), p.cur.data.data(), p.refs,
                                          c.width, c.height, want.v.data(), half_pixel);
            // A call against other pictures first: nothing of it may carry over.
            Pictures other = p;
            for (auto& r : other.ref) r = p.cur;
            other.cur = p.ref[0];
            other.point();
            estimate(other, got, half_pixel);
            estimate(p, got, half_pixel);
            expect_same_fields(want, got);
            // Exactly the field's records are written.
            EXPECT_EQ(describe(got[got.size()]), describe(initial_vector()));
        }
    }
}

// Samples the plain scan never reads (the outermost 16 columns and rows on
// the left and top, 2 on the right and bottom) hold values no border would:
// the fast search must not depend on them.
TEST_P(ExhaustiveLevel, FastSearchReadsNoMoreThanThePlainScan) {
    for (auto [w, h] : {std::pair{71, 50}, std::pair{40, 17}, std::pair{130, 24}}) {
        const Plane base(w, h, [](int x, int y) { return (x * 7 + y * 3) % 40; });
        Pictures p = with_half_planes(noisy(shifted(base, -6, -5), 2, 21), base);
        for (Plane* plane : {&p.cur, &p.ref[0], &p.ref[1], &p.ref[2], &p.ref[3]}) {
            const int pw = w + 2 * border, ph = h + 2 * border;
            for (int r = 0; r < ph; ++r)
                for (int c = 0; c < pw; ++c)
                    if (r < 16 || c < 16 || r >= ph - 2 || c >= pw - 2)
                        plane->data[std::size_t(r) * pw + c] = std::uint8_t(255 - (r + c) % 5);
        }
        for (bool half_pixel : {false, true}) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) +
                         (half_pixel ? " half-pixel" : ""));
            Field want(w, h), got(w, h);
            exhaustive_estimate_reference(sad_kernels(CpuLevel::scalar), p.cur.data.data(), p.refs,
                                          w, h, want.v.data(), half_pixel);
            estimate(p, got, half_pixel);
            expect_same_fields(want, got);
        }
    }
}

// Every kernel level gives the plain scan the same result.
TEST(ExhaustivePlainScan, EveryKernelLevelAgrees) {
    Pictures p = with_half_planes(random_plane(40, 24, 9), noisy(random_plane(40, 24, 9), 30, 10));
    Field want(40, 24);
    exhaustive_estimate_reference(sad_kernels(CpuLevel::scalar), p.cur.data.data(), p.refs, 40, 24,
                                  want.v.data(), true);
    for (CpuLevel level : {CpuLevel::sse2, CpuLevel::avx2}) {
        if (int(level) > int(detect_cpu_level())) continue;
        Field got(40, 24);
        exhaustive_estimate_reference(sad_kernels(level), p.cur.data.data(), p.refs, 40, 24,
                                      got.v.data(), true);
        expect_same_fields(want, got);
    }
}

// --- The search's rules -----------------------------------------------------

TEST_P(ExhaustiveLevel, UniformPicturesTakeTheFirstCandidate) {
    struct Case {
        int a, b;
    } cases[] = {{0, 0}, {10, 12}, {100, 103}, {100, 104}, {0, 255}};
    for (const Case& c : cases) {
        for (bool half_pixel : {false, true}) {
            SCOPED_TRACE("a " + std::to_string(c.a) + " b " + std::to_string(c.b) +
                         (half_pixel ? " half-pixel" : ""));
            Pictures p;
            p.cur = Plane(40, 20, [&](int, int) { return c.a; });
            for (auto& r : p.ref) r = Plane(40, 20, [&](int, int) { return c.b; });
            p.point();
            Field f(40, 20);
            estimate(p, f, half_pixel);
            const int d = std::abs(c.a - c.b);
            for (std::size_t i = 0; i < f.size(); ++i) {
                EXPECT_EQ(describe(f[i]), describe(MotionVector{-32, -32, 0, 256 * d, 0, {}}));
                // Above the threshold the quarters were searched (and their sum undid the split).
                for (int q = 0; q < 4; ++q) {
                    EXPECT_EQ(f[i].sub[q] != nullptr, 256 * d > quarter_search_error);
                    if (f[i].sub[q]) {
                        EXPECT_EQ(describe(*f[i].sub[q]),
                                  describe(MotionVector{-32, -32, 0, 64 * d, 0, {}}));
                    }
                }
            }
        }
    }
}

// One block at (48, 48) of a 112 x 112 picture whose best block error is E,
// and whose quarters each find a patch of their own with errors adding to S.
// The block's quarters have levels far apart and the rest of the reference
// is 0, so no other candidate comes close.
struct SplitCase {
    int block_error;        // sum of the extra per-sample errors at displacement (0, 0)
    int quarter_errors[4];  // errors of the four patches
};

int level_of(int q) { return 40 + 50 * q; }

// Per-sample errors t or t + 1 adding to total over 64 samples, spread over
// the square so that no partial overlap does better.
int spread_error(int total, int index) {
    const int t = total / 64, extra = total % 64;
    return t + (index < extra ? 1 : 0);
}

Pictures split_pictures(const SplitCase& sc) {
    const int size = 112, bx = 48, by = 48;
    auto quarter_at = [&](int x, int y) {
        return ((x - bx) >= 8 ? 1 : 0) + 2 * ((y - by) >= 8 ? 1 : 0);
    };
    auto in_block = [&](int x, int y) { return x >= bx && x < bx + 16 && y >= by && y < by + 16; };
    Pictures p;
    p.cur = Plane(size, size,
                  [&](int x, int y) { return in_block(x, y) ? level_of(quarter_at(x, y)) : 0; });
    // The block itself, slightly off; the block error spreads evenly over the quarters.
    const int patch_x[4] = {24, 36, 24, 36}, patch_y[4] = {24, 24, 36, 36};
    p.ref[0] = Plane(size, size, [&](int x, int y) {
        if (in_block(x, y)) {
            const int q = quarter_at(x, y);
            const int index = ((y - by) % 8) * 8 + (x - bx) % 8;
            return level_of(q) +
                   spread_error(sc.block_error / 4 + (q < sc.block_error % 4 ? 1 : 0), index);
        }
        for (int q = 0; q < 4; ++q)
            if (x >= patch_x[q] && x < patch_x[q] + 8 && y >= patch_y[q] && y < patch_y[q] + 8)
                return level_of(q) +
                       spread_error(sc.quarter_errors[q], (y - patch_y[q]) * 8 + x - patch_x[q]);
        return 0;
    });
    for (int k = 1; k < 4; ++k) p.ref[k] = p.ref[0];
    p.point();
    return p;
}

constexpr int split_block = 3 * 7 + 3;  // block (3, 3) of 7 x 7

TEST_P(ExhaustiveLevel, SplitKeptUpToSevenTenthsOfTheBlockError) {
    struct Case {
        SplitCase sc;
        int want_split;
    } cases[] = {
        {{2000, {350, 350, 350, 350}}, 1},  // 0.7 x 2000 is exactly 1400
        {{2000, {350, 350, 350, 351}}, 0},
        {{1001, {100, 100, 100, 100}}, 1},  // just above the threshold: searched
        {{1000, {100, 100, 100, 100}}, 0},  // at the threshold: never searched
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("E " + std::to_string(c.sc.block_error));
        Pictures p = split_pictures(c.sc);
        Field f(112, 112);
        estimate(p, f, false);
        const MotionVector& m = f[split_block];
        ASSERT_EQ(describe(m), describe(MotionVector{
                                   0, 0, 0, c.sc.block_error, std::uint8_t(c.want_split), {}}));
        if (c.sc.block_error <= quarter_search_error) {
            for (int q = 0; q < 4; ++q) EXPECT_EQ(m.sub[q], nullptr);
            continue;
        }
        const int dx[4] = {-24, -20, -24, -20}, dy[4] = {-24, -24, -20, -20};
        for (int q = 0; q < 4; ++q) {
            ASSERT_NE(m.sub[q], nullptr);
            EXPECT_EQ(describe(*m.sub[q]),
                      describe(MotionVector{dx[q], dy[q], 0, c.sc.quarter_errors[q], 0, {}}))
                << "quarter " << q;
        }
    }
}

// Matches whose bound equals their error (every difference of a quarter has
// the same sign) and equals the best error found so far must still be
// examined: the one met first in scan order wins. Block (3, 3) matches at
// (0, 0), a neighbour's guess, and at (-12, -20), met earlier, with
// quarter errors 64, 384, 384, 384; quarter 0 alone also matches at
// (-30, -25) with 64, met earlier still. The block's quarters are far-apart
// levels with slopes of their own, the rest of the reference flat: no other
// candidate comes close.
TEST_P(ExhaustiveLevel, EqualErrorsMetEarlierInScanOrderWin) {
    const int size = 112, bx = 48, by = 48;
    struct Slope {
        int level, a, b;
    } const slopes[4] = {{20, 1, 1}, {180, 3, 1}, {180, 1, 3}, {20, 3, 2}};
    auto quarter_of = [](int u, int v) { return (u >= 8 ? 1 : 0) + (v >= 8 ? 2 : 0); };
    Pictures p;
    p.cur = Plane(size, size, [&](int x, int y) {
        const Slope& s = slopes[quarter_of(x - bx, y - by) & 3];
        return s.level + s.a * (x % 8) + s.b * (y % 8);
    });
    const Plane& cur = p.cur;
    const int extra[4] = {1, 6, 6, 6};
    p.ref[0] = Plane(size, size, [&](int x, int y) {
        for (auto [dx, dy] : {std::pair{0, 0}, std::pair{-12, -20}}) {
            const int u = x - bx - dx, v = y - by - dy;
            if (u >= 0 && u < 16 && v >= 0 && v < 16)
                return cur.at(bx + u, by + v) + extra[quarter_of(u, v)];
        }
        const int u = x - bx + 30, v = y - by + 25;
        if (u >= 0 && u < 8 && v >= 0 && v < 8) return cur.at(bx + u, by + v) + 1;
        return 110;
    });
    for (int k = 1; k < 4; ++k) p.ref[k] = p.ref[0];
    p.point();
    Field want(size, size), got(size, size);
    exhaustive_estimate_reference(sad_kernels(CpuLevel::scalar), p.cur.data.data(), p.refs, size,
                                  size, want.v.data(), false);
    estimate(p, got, false);
    expect_same_fields(want, got);
    const MotionVector& m = got[split_block];
    EXPECT_EQ(describe(m), describe(MotionVector{-12, -20, 0, 1216, 0, {}}));
    const MotionVector quarters[4] = {{-30, -25, 0, 64, 0, {}},
                                      {-12, -20, 0, 384, 0, {}},
                                      {-12, -20, 0, 384, 0, {}},
                                      {-12, -20, 0, 384, 0, {}}};
    for (int q = 0; q < 4; ++q) {
        ASSERT_TRUE(m.sub[q] && want[split_block].sub[q]);
        EXPECT_EQ(describe(*m.sub[q]), describe(quarters[q])) << "quarter " << q;
        EXPECT_EQ(describe(*m.sub[q]), describe(*want[split_block].sub[q])) << "quarter " << q;
    }
}

TEST_P(ExhaustiveLevel, QuarterRecordsAreCreatedOnceAndReused) {
    Pictures split = split_pictures({2000, {350, 350, 350, 350}});
    Pictures still = split;
    still.ref[0] = still.cur;  // every block matches itself: nothing splits
    for (int k = 1; k < 4; ++k) still.ref[k] = still.cur;
    still.point();
    Field f(112, 112);
    estimate(split, f, false);
    MotionVector* first[4];
    for (int q = 0; q < 4; ++q) first[q] = f[split_block].sub[q];
    ASSERT_EQ(f[split_block].split, 1);
    ASSERT_NE(first[0], nullptr);

    estimate(still, f, false);
    EXPECT_EQ(describe(f[split_block]), describe(MotionVector{0, 0, 0, 0, 0, {}}));
    estimate(split, f, false);
    EXPECT_EQ(f[split_block].split, 1);
    for (int q = 0; q < 4; ++q) EXPECT_EQ(f[split_block].sub[q], first[q]) << "quarter " << q;
}

TEST_P(ExhaustiveLevel, HalfSampleKindsWinOnlyWhenStrictlyBetter) {
    const Plane base = random_plane(48, 48, 11);
    const Plane moved = shifted(base, 3, 2);  // cur(x, y) = moved: base at (x - 3, y - 2)
    // Every kind holds the same picture: kind 0 is met first and stays.
    Pictures same;
    same.cur = moved;
    for (auto& r : same.ref) r = base;
    same.point();
    // Only the diagonal plane holds the match.
    Pictures diagonal = same;
    diagonal.ref[0] = diagonal.ref[1] = diagonal.ref[2] = random_plane(48, 48, 12);
    diagonal.point();
    for (bool half_pixel : {false, true}) {
        Field f(48, 48), g(48, 48);
        estimate(same, f, half_pixel);
        estimate(diagonal, g, half_pixel);
        for (std::size_t i = 0; i < f.size(); ++i) {
            // Blocks touching the left or top edge see the repeated border instead.
            if (i % 3 == 0 || i < 3) continue;
            EXPECT_EQ(describe(f[i]), describe(MotionVector{-3, -2, 0, 0, 0, {}})) << "block " << i;
            EXPECT_EQ(g[i].kind, half_pixel ? 3 : 0) << "block " << i;
            if (half_pixel) {
                EXPECT_EQ(describe(g[i]), describe(MotionVector{-3, -2, 3, 0, 0, {}}));
            }
        }
    }
}

TEST_P(ExhaustiveLevel, PartialBlocksReadTheRepeatedBorder) {
    // 17 x 17: the second block column is picture column 16 and 15 border
    // copies of it. The reference moved one column to the left, so its
    // column 15 and its whole right border hold picture column 16: from
    // dx = -1 on, the right-hand blocks match exactly, and -1 comes first.
    const Plane a(17, 17, [](int x, int y) { return (x * 37 + y * 11) % 251; });
    Pictures p;
    p.cur = a;
    for (auto& r : p.ref) r = shifted(a, -1, 0);
    p.point();
    Field f(17, 17);
    estimate(p, f, false);
    EXPECT_EQ(f.size(), 4u);
    EXPECT_EQ(describe(f[1]), describe(MotionVector{-1, 0, 0, 0, 0, {}}));
    EXPECT_EQ(describe(f[3]), describe(MotionVector{-1, 0, 0, 0, 0, {}}));
    EXPECT_EQ(describe(f[4]), describe(initial_vector()));  // past the field: untouched
}

TEST_P(ExhaustiveLevel, EmptyPictureLeavesTheFieldUntouched) {
    Pictures p = with_half_planes(random_plane(16, 16, 13), random_plane(16, 16, 14));
    for (auto [w, h] : {std::pair{0, 16}, std::pair{16, 0}, std::pair{-1, 5}, std::pair{5, -1}}) {
        std::vector<MotionVector> field(2, initial_vector());
        field[0].dx = 7;
        exhaustive_estimate_at(GetParam().level, p.cur.data.data(), p.refs, w, h, field.data(),
                               true);
        EXPECT_EQ(describe(field[0]), "(7, 0) kind 1 error 2147483647 split 0") << w << "x" << h;
        EXPECT_EQ(describe(field[1]), describe(initial_vector()));
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, ExhaustiveLevel, ::testing::ValuesIn(all_levels), level_name);

// --- Module Tessfold --------------------------------------------------------

// The module's estimator operations run the exhaustive search, whatever the quality.
TEST(TessfoldModule, EstimatesTheExhaustiveFieldsAtAnyQuality) {
    constexpr int w = 96, h = 64;
    const testclip::Frames clip = testclip::read_clip("walkers.mkv", 3, w, h);
    ASSERT_EQ(clip.frames.size(), 3u) << "the clip could not be read (is ffmpeg installed?)";
    std::vector<std::vector<MotionVector>> fields;
    for (int quality : {0, 37, 100}) {
        host::PluginModule module(tessfold_module);
        host::FilterInstance instance(module);
        instance.apply_script("Config(" + std::to_string(quality) +
                              ", 0, 1, 0, \"l\", 0, 0, 0, 0, \"v\", 0, 50)");
        instance.start(w, h);
        for (const auto& frame : clip.frames) {
            for (int r = 0; r < h; ++r)
                std::copy(frame.begin() + r * w, frame.begin() + (r + 1) * w,
                          instance.source_row(r));
            ASSERT_EQ(instance.run(0), "");
        }
        const InstanceRecord s = record_of(instance);
        // After three frames: cur is frame 1, prev frame 0, next frame 2.
        const Plane cur = Plane::from_bytes(w, h, testclip::bordered_luma(clip.frames[1], w, h));
        const Plane prev = Plane::from_bytes(w, h, testclip::bordered_luma(clip.frames[0], w, h));
        Pictures p;
        p.cur = cur;
        for (auto& r : p.ref) r = prev;
        p.point();
        Field want(w, h);
        exhaustive_estimate_reference(sad_kernels(CpuLevel::scalar), p.cur.data.data(), p.refs, w,
                                      h, want.v.data(), false);
        for (std::size_t i = 0; i < want.size(); ++i)
            EXPECT_EQ(describe(s.pipeline.prev_field[i]), describe(want[i]))
                << "quality " << quality << " block " << i;
        fields.emplace_back(s.pipeline.next_field, s.pipeline.next_field + want.size());
        instance.end();
    }
    for (std::size_t i = 0; i < fields[0].size(); ++i) {
        EXPECT_EQ(describe(fields[1][i]), describe(fields[0][i]));
        EXPECT_EQ(describe(fields[2][i]), describe(fields[0][i]));
    }
}

}  // namespace
