// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "motion/estimator.h"
#include "video/conversion.h"
#include "video/pipeline.h"

namespace {

// Drives the pipeline on plain pixels with distinguishable flat frames.
struct Pipeline {
    static constexpr int w = 24, h = 20;
    PipelineSettings settings{};
    PipelineState s{};
    std::vector<std::uint32_t> in, out;

    explicit Pipeline(const EstimatorOps& ops = exhaustive_estimator)
        : in(std::size_t(w) * h), out(std::size_t(w) * h) {
        settings.show_denoised = 1;
        settings.draw_nothing = 1;
        settings.me_quality = 100;
        settings.denoise_strength = 100;
        EXPECT_TRUE(pipeline_start(s, settings, ops, w, h, 1));
    }
    ~Pipeline() { pipeline_end(s); }

    static std::uint32_t grey(int frame) { return std::uint32_t(frame * 20 + 10) * 0x010101u; }
    RunResult run_frame(int frame) {
        std::fill(in.begin(), in.end(), grey(frame));
        return pipeline_run(s, settings, in.data(), out.data(), w * 4, frame);
    }
    void run(int frame) { EXPECT_EQ(run_frame(frame), RunResult::done); }
    // The frame a slot holds, judged by a picture sample and a border corner.
    static int frame_in(const FrameSlot& slot, const PipelineState& s) {
        const int y = slot.whole.Y[std::size_t(BORDER) * s.geometry.padded_width + BORDER];
        EXPECT_EQ(slot.whole.Y[0], y);
        EXPECT_EQ(slot.whole.Y[std::size_t(s.geometry.padded_size) - 1], y);
        for (int f = 0; f < 12; ++f)
            if (rgb_to_y(grey(f)) == y) return f;
        return -1;
    }
};

TEST(Pipeline, FirstCallPrimesEverySlotWithTheFirstFrame) {
    Pipeline p;
    p.run(0);
    EXPECT_EQ(p.s.frame_count, 1);
    EXPECT_EQ(Pipeline::frame_in(p.s.prev, p.s), 0);
    EXPECT_EQ(Pipeline::frame_in(p.s.cur, p.s), 0);
    EXPECT_EQ(Pipeline::frame_in(p.s.next, p.s), 0);
    EXPECT_EQ(p.s.cur.whole.U[p.s.geometry.plane_size - 1], rgb_to_u(Pipeline::grey(0)));
}

TEST(Pipeline, SlotsRotateOneFrameBehindTheInput) {
    Pipeline p;
    for (int n = 0; n < 6; ++n) {
        // Copying a slot copies its plane addresses, not the samples. After the call cur owns the
        // planes next had and they hold the new frame, while next gets the planes of the old prev
        // for reuse.
        const FrameSlot before_prev = p.s.prev, before_cur = p.s.cur, before_next = p.s.next;
        const PlaneSet comp_prev = p.s.comp_prev, work = p.s.work, comp_next = p.s.comp_next;
        p.run(n);
        EXPECT_EQ(p.s.frame_count, n + 1);
        // Addresses change hands; the work planes stay where they are.
        EXPECT_EQ(p.s.prev.whole.Y, before_cur.whole.Y);
        EXPECT_EQ(p.s.cur.diagonal_half.V, before_next.diagonal_half.V);
        EXPECT_EQ(p.s.next.horizontal_half.U, before_prev.horizontal_half.U);
        EXPECT_EQ(p.s.comp_prev.Y, comp_prev.Y);
        EXPECT_EQ(p.s.work.U, work.U);
        EXPECT_EQ(p.s.comp_next.V, comp_next.V);
        // After call n+1 the current slot holds frame n, the previous frame n-1 (F0 twice).
        EXPECT_EQ(Pipeline::frame_in(p.s.cur, p.s), n);
        EXPECT_EQ(Pipeline::frame_in(p.s.prev, p.s), std::max(n - 1, 0));
    }
}

TEST(Pipeline, DrawNothingLeavesTheDestinationAlone) {
    Pipeline p;
    std::fill(p.out.begin(), p.out.end(), 0xdeadbeefu);
    p.settings.show_source = 1;
    p.run(0);
    p.run(1);
    for (std::uint32_t v : p.out) ASSERT_EQ(v, 0xdeadbeefu);
}

// Either search behind the same pipeline; what goes wrong is reported, not
// raised, and leaves the call before anything is drawn.
TEST(Pipeline, ReportsEachFailureOfARunCallWithEitherEstimator) {
    for (const EstimatorOps* ops : {&exhaustive_estimator, &predictive_estimator}) {
        SCOPED_TRACE(ops == &exhaustive_estimator ? "exhaustive" : "predictive");
        {
            Pipeline p(*ops);
            pipeline_end(p.s);
            EXPECT_EQ(p.run_frame(0), RunResult::unready);
        }
        {
            Pipeline p(*ops);
            p.settings.use_vector_file = 1;
            p.settings.read_vectors = 1;
            std::strcpy(p.settings.vector_path, "/nonexistent/velvane.mvd");
            p.settings.draw_nothing = 0;
            std::fill(p.out.begin(), p.out.end(), 0xdeadbeefu);
            EXPECT_EQ(p.run_frame(0), RunResult::vector_read_failed);
            for (std::uint32_t v : p.out) ASSERT_EQ(v, 0xdeadbeefu);
            p.settings.read_vectors = 0;
            EXPECT_EQ(p.run_frame(1), RunResult::vector_write_failed);
        }
        {
            Pipeline p(*ops);
            p.run(0);
            p.run(1);
            EXPECT_EQ(p.s.frame_count, 2);
            EXPECT_EQ(p.s.estimator_ops, ops);
        }
    }
}

}  // namespace
