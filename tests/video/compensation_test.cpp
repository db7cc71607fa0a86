// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include <filesystem>
#include <stdlib.h>
#include <string>

#include "host/module/plugin_host.h"
#include "tests/support/instance_record.h"
#include "tests/support/frames.h"
#include "tests/support/module_paths.h"
#include "video/compensation.h"
#include "video/conversion.h"
#include "video/vector_file.h"
#include "video/views.h"

namespace {

// Planes whose references say where each sample came from:
// U holds the column, V the row, and Y the kind (and, for the next slot, a
// flag), each plus a base that differs per kind. The luma border holds 255,
// which no picture sample takes, so a read of the border shows.
struct Compensation {
    TestFrames s;
    Compensation(int w, int h) : s(w, h) {
        for (int slot = 0; slot < 2; ++slot)
            for (int kind = 0; kind < 4; ++kind) fill(slot, kind);
        for (std::size_t b = 0; b < block_count(s); ++b) {
            s.prev_field[b] = s.next_field[b] = initial_vector();
            s.prev_field[b].kind = s.next_field[b].kind = 0;
        }
    }
    // Both directions over the rows [begin, end) (by default all of them).
    void compensate(int begin = 0, int end = -1) {
        if (end < 0) end = s.geometry.height;
        ::compensate(s.geometry, s.prev_field, s.prev, s.comp_prev, begin, end);
        ::compensate(s.geometry, s.next_field, s.next, s.comp_next, begin, end);
    }

    FrameSlot& slot(int which) { return which == 0 ? s.prev : s.next; }
    static int luma_of(int slot, int kind, int x, int y) {
        return (slot * 4 + kind) * 25 + (x + 3 * y) % 25;
    }
    void fill(int which, int kind) {
        PlaneSet& p = plane_of_kind(slot(which), kind);
        std::fill(p.Y, p.Y + s.geometry.padded_size, std::uint8_t(255));
        for (int y = 0; y < s.geometry.height; ++y)
            for (int x = 0; x < s.geometry.width; ++x) {
                p.Y[std::size_t(y + BORDER) * s.geometry.padded_width + x + BORDER] = std::uint8_t(
                    luma_of(which, kind, x, y));
                p.U[std::size_t(y) * s.geometry.width + x] = std::int16_t(1000 * kind + x);
                p.V[std::size_t(y) * s.geometry.width + x] = std::int16_t(1000 * kind + y);
            }
    }
    MotionVector* field(int which) { return which == 0 ? s.prev_field : s.next_field; }
    PlaneSet& out(int which) { return which == 0 ? s.comp_prev : s.comp_next; }

    struct Source {
        int kind, x, y;
        bool operator==(const Source&) const = default;
    };
    // Decodes where output sample (j, i) was taken from, checking that its
    // three samples agree.
    Source source_of(int which, int j, int i) {
        const std::size_t o = std::size_t(i) * s.geometry.width + j;
        const int kind = out(which).U[o] / 1000, x = out(which).U[o] % 1000,
                  y = out(which).V[o] % 1000;
        EXPECT_EQ(out(which).V[o] / 1000, kind) << j << "," << i;
        EXPECT_EQ(out(which).Y[o], luma_of(which, kind, x, y)) << j << "," << i;
        return Source{kind, x, y};
    }
    // The rule, per pixel: the block's or quarter's vector, each axis clamped.
    Source expected(int which, int j, int i) {
        const MotionVector* v = &field(
            which)[std::size_t(i >> 4) * s.geometry.blocks_across + (j >> 4)];
        if (v->split) v = v->sub[((j & 15) >= 8) + 2 * ((i & 15) >= 8)];
        const long long x = std::clamp<long long>((long long)j + v->dx, 0, s.geometry.width - 1);
        const long long y = std::clamp<long long>((long long)i + v->dy, 0, s.geometry.height - 1);
        return Source{v->kind, int(x), int(y)};
    }
    void check_all() {
        for (int which = 0; which < 2; ++which)
            for (int i = 0; i < s.geometry.height; ++i)
                for (int j = 0; j < s.geometry.width; ++j) {
                    const Source got = source_of(which, j, i), want = expected(which, j, i);
                    ASSERT_EQ(got, want) << (which ? "next " : "prev ") << j << "," << i;
                }
    }
    void split(MotionVector& block, const MotionVector (&quarters)[4]) {
        block.split = 1;
        for (int q = 0; q < 4; ++q) {
            block.sub[q] = create_quarter();
            ASSERT_NE(block.sub[q], nullptr);
            *block.sub[q] = quarters[q];
        }
    }
};

MotionVector vec(int dx, int dy, int kind = 0) {
    MotionVector v = initial_vector();
    v.dx = dx, v.dy = dy, v.kind = kind;
    return v;
}

TEST(Compensation, ZeroVectorsCopyEachNeighbour) {
    Compensation c(37, 21);
    c.compensate();
    for (int which = 0; which < 2; ++which)
        for (int i = 0; i < 21; ++i)
            for (int j = 0; j < 37; ++j)
                ASSERT_EQ(c.source_of(which, j, i), (Compensation::Source{0, j, i}));
}

TEST(Compensation, LeftEdgeRepeatsTheEdgeColumn) {
    Compensation c(48, 32);
    c.s.prev_field[c.s.geometry.blocks_across] = vec(-5, 0);  // block (0, 1)
    c.compensate();
    for (int i = 16; i < 32; ++i)
        for (int j = 0; j < 16; ++j)
            ASSERT_EQ(c.source_of(0, j, i), (Compensation::Source{0, std::max(j - 5, 0), i}))
                << j << "," << i;
    c.check_all();
}

TEST(Compensation, PastTheCornerReadsCornerEdgeRowAndEdgeColumn) {
    Compensation c(48, 48);
    c.s.next_field[2] = vec(40, -40, 2);  // the top-right block, columns 32..47
    c.compensate();
    // Every pixel falls outside on both axes: columns 32 + 40 > 47, rows < 40 above 0.
    EXPECT_EQ(c.source_of(1, 32, 0), (Compensation::Source{2, 47, 0}));
    EXPECT_EQ(c.source_of(1, 47, 15), (Compensation::Source{2, 47, 0}));
    // A smaller vector splits the block into the four cases.
    c.s.next_field[2] = vec(10, -10, 1);
    c.compensate();
    EXPECT_EQ(c.source_of(1, 40, 3), (Compensation::Source{1, 47, 0}));   // outside both
    EXPECT_EQ(c.source_of(1, 34, 4), (Compensation::Source{1, 44, 0}));   // outside vertically
    EXPECT_EQ(c.source_of(1, 39, 12), (Compensation::Source{1, 47, 2}));  // outside horizontally
    EXPECT_EQ(c.source_of(1, 33, 15), (Compensation::Source{1, 43, 5}));  // inside
    c.check_all();
}

TEST(Compensation, SplitBlockTakesEachQuarterAsAnAbsoluteVector) {
    Compensation c(32, 32);
    MotionVector& block = c.s.prev_field[3];     // block (1, 1)
    block.dx = 9, block.dy = 9, block.kind = 3;  // ignored once split
    c.split(block, {vec(1, 2, 0), vec(-3, 0, 1), vec(0, -4, 2), vec(2, 2, 3)});
    c.compensate();
    EXPECT_EQ(c.source_of(0, 16 + 7, 16 + 7), (Compensation::Source{0, 24, 25}));  // quarter 0
    EXPECT_EQ(c.source_of(0, 16 + 8, 16 + 7), (Compensation::Source{1, 21, 23}));  // quarter 1
    EXPECT_EQ(c.source_of(0, 16 + 7, 16 + 8), (Compensation::Source{2, 23, 20}));  // quarter 2
    EXPECT_EQ(c.source_of(0, 16 + 8, 16 + 8), (Compensation::Source{3, 26, 26}));  // quarter 3
    EXPECT_EQ(c.source_of(0, 31, 31),
              (Compensation::Source{3, 31, 31}));  // clamped in the diagonal plane
    c.check_all();
}

TEST(Compensation, CutBlocksKeepTheirOwnRecordsAndQuarters) {
    // 21 x 19: the last block column holds columns 16..20, the last block row rows 16..18;
    // only their top-left and bottom-left quarters (or top-left alone) are in the picture.
    Compensation c(21, 19);
    c.split(c.s.next_field[1], {vec(-1, 0, 1), vec(50, 50, 3), vec(0, 0, 2), vec(50, 50, 3)});
    c.split(c.s.next_field[3], {vec(2, -2, 2), vec(50, 50, 3), vec(50, 50, 3), vec(50, 50, 3)});
    c.s.next_field[2] = vec(-1, -1, 1);
    c.compensate();
    EXPECT_EQ(c.source_of(1, 20, 7), (Compensation::Source{1, 19, 7}));
    EXPECT_EQ(c.source_of(1, 20, 8), (Compensation::Source{2, 20, 8}));
    EXPECT_EQ(c.source_of(1, 20, 18), (Compensation::Source{2, 20, 16}));
    EXPECT_EQ(c.source_of(1, 0, 16), (Compensation::Source{1, 0, 15}));
    c.check_all();
}

TEST(Compensation, AnyThirtyTwoBitDisplacementClampsWithoutOverflow) {
    // What a damaged or foreign vector file may hold.
    Compensation c(40, 40);
    const int extremes[][2] = {{INT_MAX, INT_MAX}, {INT_MIN, INT_MIN}, {INT_MAX, INT_MIN},
                               {INT_MIN, 0},       {0, INT_MAX},       {INT_MAX - 5, 3},
                               {-41, 41},          {40, -40}};
    std::size_t b = 0;
    for (const auto& e : extremes) {
        if (b < block_count(c.s)) c.s.prev_field[b] = vec(e[0], e[1], int(b % 4));
        if (b < block_count(c.s)) c.s.next_field[b] = vec(e[1], e[0], 3 - int(b % 4));
        ++b;
    }
    c.split(c.s.prev_field[8],
            {vec(INT_MIN, INT_MAX), vec(INT_MAX, INT_MAX), vec(INT_MIN, INT_MIN), vec(7, INT_MIN)});
    c.compensate();
    EXPECT_EQ(c.source_of(0, 0, 0), (Compensation::Source{0, 39, 39}));
    EXPECT_EQ(c.source_of(0, 20, 5), (Compensation::Source{1, 0, 0}));
    c.check_all();
}

TEST(Compensation, RandomFieldsFollowThePerPixelRule) {
    std::mt19937 rng(1234);
    // Width, height and the reach of the vectors: small pictures with long
    // vectors clamp nearly everywhere; wide ones with short vectors copy most
    // blocks whole, from inside the picture and partly outside it, and cut
    // the last column (widths not a multiple of 16). (The samples encode
    // columns below 1000.)
    const int sizes[][3] = {{1, 1, 60},    {7, 3, 60},    {16, 16, 60}, {45, 29, 60}, {64, 40, 60},
                            {203, 45, 12}, {600, 35, 20}, {531, 19, 4}, {990, 33, 40}};
    for (const auto& size : sizes)
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE(testing::Message() << size[0] << "x" << size[1] << " round " << round);
            Compensation c(size[0], size[1]);
            const int reach = size[2];
            auto random_vector = [&] {
                return vec(int(rng() % unsigned(2 * reach + 1)) - reach,
                           int(rng() % unsigned(2 * reach + 1)) - reach, int(rng() % 4));
            };
            for (MotionVector* field : {c.s.prev_field, c.s.next_field})
                for (std::size_t b = 0; b < block_count(c.s); ++b) {
                    field[b] = random_vector();
                    if (rng() % 3 == 0)
                        c.split(field[b], {random_vector(), random_vector(), random_vector(),
                                           random_vector()});
                }
            // Outputs hold stale samples from an earlier call: every one is rewritten.
            std::memset(c.s.comp_prev.U, 0x7f, std::size_t(c.s.geometry.plane_size) * 2);
            c.compensate();
            c.check_all();
            // Bands that do not follow block rows give the same frame.
            const int h = size[1], a = h / 3, b = a + (h - a) / 2 + 1 < h ? a + (h - a) / 2 + 1 : h;
            std::memset(c.s.comp_prev.U, 0x7f, std::size_t(c.s.geometry.plane_size) * 2);
            std::memset(c.s.comp_next.V, 0x7f, std::size_t(c.s.geometry.plane_size) * 2);
            c.compensate(b, h);
            c.compensate(0, a);
            c.compensate(a, b);
            c.check_all();
        }
}

// Through the host: a recording whose vectors hold the extreme 32-bit
// displacements replays into views of the picture's corner samples.
TEST(CompensationThroughHost, ReplayedExtremeVectorsReadTheCorners) {
    namespace fs = std::filesystem;
    std::string dir = (fs::temp_directory_path() / "vvc-XXXXXX").string();
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    const std::string file = dir + "/x.mvd";
    constexpr int w = 40, h = 24;
    {
        Compensation rec(w, h);
        {  // the header: whole-sample vectors
            std::FILE* f = std::fopen(file.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            ASSERT_EQ(std::fwrite("\0\0\0\0", 1, 4, f), 4u);
            std::fclose(f);
        }
        for (std::size_t b = 0; b < block_count(rec.s); ++b) {
            rec.s.prev_field[b] = vec(INT_MIN, INT_MAX, 0);
            rec.s.prev_field[b].error = 0;
            rec.s.next_field[b] = vec(INT_MAX, INT_MIN, 0);
            rec.s.next_field[b].error = 1;
        }
        // One split block whose quarters point past the other two corners.
        rec.split(rec.s.next_field[0], {vec(INT_MIN, INT_MIN), vec(INT_MAX, INT_MAX),
                                        vec(INT_MIN, INT_MIN), vec(INT_MAX, INT_MAX)});
        for (int frame = 0; frame < 2; ++frame) {
            ASSERT_TRUE(write_motion_field(file.c_str(), rec.s.prev_field, block_count(rec.s)));
            ASSERT_TRUE(write_motion_field(file.c_str(), rec.s.next_field, block_count(rec.s)));
        }
    }
    host::PluginModule module(tessfold_module);
    host::FilterInstance instance(module);
    // Replay, showing the frame compensated from the next frame.
    instance.apply_script("Config(100, 0, 0, 0, \"v.txt\", 0, 0, 1, 1, \"" + file + "\", 1, 100)");
    InstanceRecord s = record_of(instance);
    instance.start(w, h);
    for (int r = 0; r < h; ++r)
        for (int j = 0; j < w; ++j)
            instance.source_row(r)[j] = std::uint32_t((j * 6) << 16 | (r * 10) << 8 | 77);
    auto shown = [&](int j, int r) {
        const std::uint32_t p = instance.source_row(r)[j];
        return yuv_to_rgb(rgb_to_y(p), rgb_to_u(p), rgb_to_v(p));
    };
    ASSERT_EQ(instance.run(0), "");
    for (int r = 0; r < h; ++r)
        for (int j = 0; j < w; ++j) {
            const bool split_quarter = j < 16 && r < 16;
            const bool right = split_quarter ? (j & 15) >= 8 : true;
            ASSERT_EQ(instance.destination_row(r)[j],
                      right ? shown(w - 1, split_quarter ? h - 1 : 0) : shown(0, 0))
                << j << "," << r;
        }
    // The compensated view: the previous frame's error 0 wins everywhere, also
    // in the split block, whose quarters weigh 4 x 2147483647 (-4 if it
    // wrapped in 32 bits).
    s.settings.show_compensated = 1;
    ASSERT_EQ(instance.run(1), "");
    EXPECT_EQ(instance.destination_row(20)[30], shown(0, h - 1));
    EXPECT_EQ(instance.destination_row(3)[3], shown(0, h - 1));
    instance.end();
    fs::remove_all(dir);
}

}  // namespace
