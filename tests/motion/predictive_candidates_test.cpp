// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "motion/motion_vector.h"
#include "motion/predictive/candidates.h"

namespace {

// One expected vector. Leaving out the third value means kind 0, as in {-1, -6}.
struct Vec {
    int dx, dy, kind = 0;
};

// Compares only the first want.size() slots and does not look at the error or split fields. The
// number of filled slots is not checked here, so callers assert the returned count first; without
// that, surplus candidates would go unnoticed.
void expect_vectors(const MotionVector* got, const std::vector<Vec>& want, bool check_kind = true) {
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].dx, want[i].dx) << "slot " << i;
        EXPECT_EQ(got[i].dy, want[i].dy) << "slot " << i;
        if (check_kind) {
            EXPECT_EQ(got[i].kind, want[i].kind) << "slot " << i;
        }
    }
}

MotionVector vec(int dx, int dy, int kind = 0) {
    // Fields not assigned below keep the values of initial_vector(), so the tests build on the
    // same starting record as the code under test.
    MotionVector v = initial_vector();
    v.dx = dx;
    v.dy = dy;
    v.kind = kind;
    return v;
}

// An independent draw: the generator's constants, written out once more.
struct Lcg {
    std::uint32_t state = 1001;
    int next() {
        // The cast keeps the low 32 bits, so the state wraps modulo 2^32. The draw is bits 16 to
        // 30 of the new state, a value from 0 to 32767.
        state = std::uint32_t(std::uint64_t(state) * 214013u + 2531011u);
        return int(state >> 16) & 32767;
    }
};

// Three distinguishable source arrays: last_field (dx 100 + j), coarse_field
// (200 + j) and the field under estimation (300 + j).
struct Sources {
    // Width and height of the field in blocks; block j lies in column j % a and row j / a.
    int a, b;
    std::vector<MotionVector> field, last, coarse;
    Sources(int a_, int b_) : a(a_), b(b_) {
        // Since dy is -j and the kind differs per array, an expected entry names its origin: {205,
        // -5, 1} can only be coarse block 5, and {302, -2, 3} only field block 2.
        for (int j = 0; j < a * b; ++j) {
            last.push_back(vec(100 + j, -j, 2));
            coarse.push_back(vec(200 + j, -j, 1));
            field.push_back(vec(300 + j, -j, 3));
        }
    }
};

// By hand: 1001 * 214013 + 2531011 = 216758024, and shifting that right by 16 gives 3307. The
// literals anchor the sequence, so an error shared by both generators would still show.
TEST(RandomDraw, FirstDrawFromTheStartState) {
    std::uint32_t state = 1001;
    EXPECT_EQ(random_draw(state), 3307);
    EXPECT_EQ(state, 216758024u);
    Lcg ref;
    // The state under test has already advanced once, so the reference must skip its first draw to
    // line up.
    ref.next();
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(random_draw(state), ref.next()) << i;
    EXPECT_EQ(state, ref.state);
}

TEST(NeighbourhoodCandidates, NarrowFieldsDrawFourteenRandomVectors) {
    // With one or two columns no position qualifies: the zero vector and 14
    // random ones, dx drawn before dy. The first two after start are (0, 3)
    // and (-2, 2).
    struct Case {
        int a, b, idx;
    };
    for (const Case c :
         {Case{1, 1, 0}, Case{1, 4, 2}, Case{2, 3, 0}, Case{2, 3, 3}, Case{2, 3, 5}}) {
        SCOPED_TRACE(testing::Message() << c.a << "x" << c.b << " idx " << c.idx);
        Sources s(c.a, c.b);
        CandidateList list{};
        std::uint32_t state = 1001;
        const int n = neighbourhood_candidates(list.slot, c.a, c.b, c.idx, s.field.data(),
                                               s.last.data(), s.coarse.data(), state);
        ASSERT_EQ(n, 15);
        expect_vectors(list.slot, {{0, 0, 0}, {0, 3, 0}, {-2, 2, 0}});
        Lcg ref;
        for (int i = 1; i < 15; ++i) {
            const int dx = ref.next() % 15 - 7;
            const int dy = ref.next() % 15 - 7;
            EXPECT_EQ(list.slot[i].dx, dx);
            EXPECT_EQ(list.slot[i].dy, dy);
            EXPECT_EQ(list.slot[i].kind, 0);
            EXPECT_EQ(list.slot[i].split, 0);
        }
        EXPECT_EQ(state, ref.state);
    }
}

TEST(NeighbourhoodCandidates, BlockZeroTakesItsRightAndLowerRightNeighbours) {
    Sources s(4, 3);
    CandidateList list{};
    std::uint32_t state = 1001;
    const int n = neighbourhood_candidates(list.slot, s.a, s.b, 0, s.field.data(), s.last.data(),
                                           s.coarse.data(), state);
    ASSERT_EQ(n, 15);
    expect_vectors(
        list.slot,
        {{0, 0, 0}, {101, -1, 2}, {201, -1, 1}, {105, -5, 2}, {205, -5, 1}, {0, 3, 0}, {-2, 2, 0}});
    Lcg ref;
    for (int i = 5; i < 15; ++i) {
        EXPECT_EQ(list.slot[i].dx, ref.next() % 15 - 7);
        EXPECT_EQ(list.slot[i].dy, ref.next() % 15 - 7);
    }
    EXPECT_EQ(state, ref.state);
}

TEST(NeighbourhoodCandidates, ColumnOneFillsFifteenWithoutDrawing) {
    // Column 0 never qualifies; this call's field only before the block.
    Sources s(4, 3);
    CandidateList list{};
    std::uint32_t state = 1001;
    const int n = neighbourhood_candidates(list.slot, s.a, s.b, 5, s.field.data(), s.last.data(),
                                           s.coarse.data(), state);
    ASSERT_EQ(n, 15);
    expect_vectors(list.slot, {{0, 0, 0},
                               {101, -1, 2},
                               {201, -1, 1},
                               {301, -1, 3},
                               {102, -2, 2},
                               {202, -2, 1},
                               {302, -2, 3},
                               {105, -5, 2},
                               {205, -5, 1},
                               {106, -6, 2},
                               {206, -6, 1},
                               {109, -9, 2},
                               {209, -9, 1},
                               {110, -10, 2},
                               {210, -10, 1}});
    EXPECT_EQ(state, 1001u);
}

TEST(NeighbourhoodCandidates, InnerBlockGetsTwentyThree) {
    Sources s(5, 3);
    CandidateList list{};
    std::uint32_t state = 1001;
    const int n = neighbourhood_candidates(list.slot, s.a, s.b, 7, s.field.data(), s.last.data(),
                                           s.coarse.data(), state);
    ASSERT_EQ(n, 23);
    expect_vectors(
        list.slot,
        {{0, 0, 0},     {101, -1, 2},  {201, -1, 1},  {301, -1, 3},  {102, -2, 2}, {202, -2, 1},
         {302, -2, 3},  {103, -3, 2},  {203, -3, 1},  {303, -3, 3},  {106, -6, 2}, {206, -6, 1},
         {306, -6, 3},  {107, -7, 2},  {207, -7, 1},  {108, -8, 2},  {208, -8, 1}, {111, -11, 2},
         {211, -11, 1}, {112, -12, 2}, {212, -12, 1}, {113, -13, 2}, {213, -13, 1}});
    EXPECT_EQ(state, 1001u);
}

TEST(NeighbourhoodCandidates, LastRowAndLastColumnStopAtTheFieldEdge) {
    // Block 13 of a 5 x 3 field: last row, column 3 = a - 2. Columns 2 and 3
    // qualify, column 4 never does, and there is no row below.
    Sources s(5, 3);
    CandidateList list{};
    std::uint32_t state = 1001;
    const int n = neighbourhood_candidates(list.slot, s.a, s.b, 13, s.field.data(), s.last.data(),
                                           s.coarse.data(), state);
    // Positions 7, 8 (row above, columns 2 and 3) and 12, 13 (own row).
    ASSERT_EQ(n, 15);
    expect_vectors(list.slot, {{0, 0, 0},
                               {107, -7, 2},
                               {207, -7, 1},
                               {307, -7, 3},
                               {108, -8, 2},
                               {208, -8, 1},
                               {308, -8, 3},
                               {112, -12, 2},
                               {212, -12, 1},
                               {312, -12, 3},
                               {113, -13, 2},
                               {213, -13, 1}});
    Lcg ref;
    for (int i = 12; i < 15; ++i) {
        EXPECT_EQ(list.slot[i].dx, ref.next() % 15 - 7);
        EXPECT_EQ(list.slot[i].dy, ref.next() % 15 - 7);
    }
}

TEST(NeighbourhoodCandidates, CopiesKeepQuarterReferencesWithoutOwningThem) {
    Sources s(3, 2);
    MotionVector quarter = vec(9, 9);
    s.last[1].split = 1;
    for (auto*& q : s.last[1].sub) q = &quarter;
    CandidateList list{};
    std::uint32_t state = 1001;
    neighbourhood_candidates(list.slot, s.a, s.b, 0, s.field.data(), s.last.data(), s.coarse.data(),
                             state);
    EXPECT_EQ(list.slot[1].split, 1);
    EXPECT_EQ(list.slot[1].sub[3], &quarter);
    EXPECT_EQ(list.slot[1].dx, 101);
}

TEST(UnitStepCandidates, ClampsEachComponentAndKeepsTheKind) {
    struct Case {
        MotionVector source;
        std::vector<Vec> want;
    };
    const Case cases[] = {
        {vec(32, -32, 3),
         {{31, -32, 3},
          {32, -32, 3},
          {32, -32, 3},
          {31, -32, 3},
          {32, -32, 3},
          {32, -32, 3},
          {31, -31, 3},
          {32, -31, 3},
          {32, -31, 3}}},
        {vec(5, 7, 0),
         {{4, 6, 0},
          {5, 6, 0},
          {6, 6, 0},
          {4, 7, 0},
          {5, 7, 0},
          {6, 7, 0},
          {4, 8, 0},
          {5, 8, 0},
          {6, 8, 0}}},
        {vec(-40, 40, 1),
         {{-32, 32, 1},
          {-32, 32, 1},
          {-32, 32, 1},
          {-32, 32, 1},
          {-32, 32, 1},
          {-32, 32, 1},
          {-32, 32, 1},
          {-32, 32, 1},
          {-32, 32, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "around " << c.source.dx << "," << c.source.dy);
        CandidateList list{};
        ASSERT_EQ(unit_step_candidates(list.slot, c.source), 9);
        expect_vectors(list.slot, c.want);
    }
}

TEST(GridCandidates, StepGridAroundTheCentreWithoutIt) {
    CandidateList list{};
    ASSERT_EQ(grid_candidates(list.slot, vec(3, -2), 4, 4), 8);
    expect_vectors(list.slot,
                   {{-1, -6}, {3, -6}, {7, -6}, {-1, -2}, {7, -2}, {-1, 2}, {3, 2}, {7, 2}}, false);

    for (int s : {8, 2, 1}) {
        ASSERT_EQ(grid_candidates(list.slot, vec(-5, 6), s, s), 8);
        expect_vectors(list.slot,
                       {{-5 - s, 6 - s},
                        {-5, 6 - s},
                        {-5 + s, 6 - s},
                        {-5 - s, 6},
                        {-5 + s, 6},
                        {-5 - s, 6 + s},
                        {-5, 6 + s},
                        {-5 + s, 6 + s}},
                       false);
    }
}

// Reach 8 at spacing 2 gives nine values per axis, so 9 * 9 - 1 = 80 slots; the list has to be
// large enough for that.
TEST(GridCandidates, PrepassGridHasEightyRowMajorPositions) {
    CandidateList list{};
    ASSERT_EQ(grid_candidates(list.slot, zero_vector(), 8, 2), 80);
    int n = 0;
    for (int dy = -8; dy <= 8; dy += 2)
        for (int dx = -8; dx <= 8; dx += 2) {
            // n does not advance at the centre, so the slots after it move up by one without a
            // gap.
            if (dx == 0 && dy == 0) continue;
            EXPECT_EQ(list.slot[n].dx, dx) << n;
            EXPECT_EQ(list.slot[n].dy, dy) << n;
            ++n;
        }
    // Unbounded: no clamp applies to a far centre.
    ASSERT_EQ(grid_candidates(list.slot, vec(40, -40), 8, 8), 8);
    EXPECT_EQ(list.slot[0].dx, 32);
    EXPECT_EQ(list.slot[0].dy, -48);
    EXPECT_EQ(list.slot[7].dx, 48);
    EXPECT_EQ(list.slot[7].dy, -32);
}

TEST(HalfSampleCandidates, EightNeighboursInOrder) {
    struct Case {
        MotionVector source;
        std::vector<Vec> want;
    };
    const Case cases[] = {
        {vec(0, 0, 0),
         {{0, 0, 2},
          {0, 0, 3},
          {0, 0, 1},
          {-1, 0, 3},
          {-1, 0, 2},
          {-1, -1, 3},
          {0, -1, 1},
          {0, -1, 3}}},
        // The source's kind is not used; no clamping past 32.
        {vec(32, -32, 3),
         {{32, -32, 2},
          {32, -32, 3},
          {32, -32, 1},
          {31, -32, 3},
          {31, -32, 2},
          {31, -33, 3},
          {32, -33, 1},
          {32, -33, 3}}},
    };
    for (const Case& c : cases) {
        CandidateList list{};
        ASSERT_EQ(half_sample_candidates(list.slot, c.source), 8);
        expect_vectors(list.slot, c.want);
    }
}

// Quarter seeds: a split record contributes its four quarters.
struct SeedField {
    // Three blocks across; the constructor makes six, so there are two rows.
    int a = 3;
    std::vector<MotionVector> field, last;
    std::vector<MotionVector> quarters;  // stable storage, 4 per split record
    int used = 0;
    // Sized once for eight split records and not grown afterwards. The sub pointers refer into
    // this vector, so a reallocation would leave them dangling.
    SeedField() : quarters(4 * 8) {
        for (int j = 0; j < 6; ++j) {
            field.push_back(vec(10 + j, 0));
            last.push_back(vec(20 + j, 0));
        }
    }
    // Gives the block four quarters with dx base to base + 3. Their dy of 1 tells them from whole
    // blocks, whose dy is 0.
    void split(MotionVector& block, int base) {
        block.split = 1;
        for (int q = 0; q < 4; ++q) {
            MotionVector& r = quarters[std::size_t(used++)];
            r = vec(base + q, 1);
            block.sub[q] = &r;
        }
    }
};

TEST(QuarterSeedCandidates, BlockZeroHasItsOwnAndLastFieldRecord) {
    SeedField s;
    CandidateList list{};
    ASSERT_EQ(quarter_seed_candidates(list.slot, s.a, 0, s.field.data(), s.last.data()), 2);
    expect_vectors(list.slot, {{10, 0, 0}, {20, 0, 0}});

    s.split(s.last[0], 50);
    // Once last_field's record is split, its own vector (20, 0) disappears and the four quarters
    // take its place, so the count goes from 2 to 5.
    ASSERT_EQ(quarter_seed_candidates(list.slot, s.a, 0, s.field.data(), s.last.data()), 5);
    expect_vectors(list.slot, {{10, 0, 0}, {50, 1, 0}, {51, 1, 0}, {52, 1, 0}, {53, 1, 0}});
}

TEST(QuarterSeedCandidates, AboveOnlyPastTheFirstRowAndBeforeInRowMajorOrder) {
    struct Case {
        int idx;
        std::vector<Vec> want;
    };
    const Case cases[] = {
        {1, {{11, 0, 0}, {10, 0, 0}, {21, 0, 0}}},
        // idx == a: block 0 lies above, but only idx > a takes it; the block
        // before is the last of the row above.
        {3, {{13, 0, 0}, {12, 0, 0}, {23, 0, 0}}},
        {4, {{14, 0, 0}, {11, 0, 0}, {13, 0, 0}, {24, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.idx);
        SeedField s;
        CandidateList list{};
        ASSERT_EQ(quarter_seed_candidates(list.slot, s.a, c.idx, s.field.data(), s.last.data()),
                  int(c.want.size()));
        expect_vectors(list.slot, c.want);
    }
}

TEST(QuarterSeedCandidates, ThreeSplitSourcesGiveThirteen) {
    SeedField s;
    s.split(s.field[1], 60);
    s.split(s.field[3], 70);
    s.split(s.last[4], 80);
    CandidateList list{};
    ASSERT_EQ(quarter_seed_candidates(list.slot, s.a, 4, s.field.data(), s.last.data()), 13);
    expect_vectors(list.slot, {{14, 0, 0},
                               {60, 1, 0},
                               {61, 1, 0},
                               {62, 1, 0},
                               {63, 1, 0},
                               {70, 1, 0},
                               {71, 1, 0},
                               {72, 1, 0},
                               {73, 1, 0},
                               {80, 1, 0},
                               {81, 1, 0},
                               {82, 1, 0},
                               {83, 1, 0}});
}

TEST(SubsamplePlane, KeepsTheTopLeftSampleOfEachCell) {
    struct Case {
        int w, h, f, dw, dh;
    };
    for (const Case c : {Case{816, 672, 4, 204, 168}, Case{113, 99, 4, 28, 24},
                         Case{10, 7, 2, 5, 3}, Case{5, 3, 1, 5, 3}}) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " by " << c.f);
        std::vector<std::uint8_t> src(std::size_t(c.w) * c.h);
        for (int r = 0; r < c.h; ++r)
            for (int k = 0; k < c.w; ++k)
                src[std::size_t(r) * c.w + k] = std::uint8_t(r * 31 + k * 7);
        // A guard after the destination must stay untouched.
        std::vector<std::uint8_t> dst(std::size_t(c.dw) * c.dh + 16, 0xa5);
        subsample_plane(src.data(), dst.data(), c.w, c.h, c.f);
        for (int i = 0; i < c.dh; ++i)
            for (int k = 0; k < c.dw; ++k)
                ASSERT_EQ(dst[std::size_t(i) * c.dw + k], src[std::size_t(i * c.f) * c.w + k * c.f])
                    << i << "," << k;
        for (std::size_t g = std::size_t(c.dw) * c.dh; g < dst.size(); ++g) ASSERT_EQ(dst[g], 0xa5);
    }
    // Sample (1, 2) of the 204 x 168 result is sample (4, 8) of the source.
    std::vector<std::uint8_t> src(816 * 672, 0), dst(204 * 168, 0);
    src[4 * 816 + 8] = 77;
    subsample_plane(src.data(), dst.data(), 816, 672, 4);
    EXPECT_EQ(dst[1 * 204 + 2], 77);
}

}  // namespace
