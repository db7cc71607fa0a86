/*
 * Runs run_frame without a host and checks which planes each frame slot owns and which frame they
 * hold after a call. Every input frame is one flat grey that identifies its number, so a single Y
 * sample tells which frame a slot contains. The Pipeline helper fills the settings and host
 * structures, starts the instance and ends it again on destruction. The tests then feed frames in
 * order and inspect the state between calls.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "plugin/denoise_state.h"
#include "plugin/filter.h"
#include "video/frame_store.h"
#include "video/pipeline.h"

namespace {

// Drives run_frame on a bare record with distinguishable flat frames.
struct Pipeline {
    static constexpr int w = 24, h = 20;
    DenoiseState s{};
    vd::FrameBitmap src{}, dst{};
    vd::FrameState frame_state{};
    vd::FilterActivation fa{};
    std::vector<std::uint32_t> in, out;

    Pipeline() : in(std::size_t(w) * h), out(std::size_t(w) * h) {
        // Clearing the record has to come first, because it would wipe the settings written next.
        std::memset(&s, 0, sizeof s);
        set_default_settings(s, "Velvane");
        s.draw_nothing = 1;
        // The host structures point into this object and its vectors, so a Pipeline must not be
        // copied and the vectors must not be resized.
        src.data = in.data();
        dst.data = out.data();
        for (vd::FrameBitmap* b : {&src, &dst}) b->width = w, b->height = h, b->pitch = w * 4;
        fa.instance = &s;
        fa.src = &src;
        fa.dst = &dst;
        fa.frame_state = &frame_state;
        start_instance(s, w, h);
    }
    ~Pipeline() { end_instance(s); }

    // Frame 3 is 70 in all three channels, 0x464646. Numbers up to 12 fit in a byte; frame 13
    // would be 270 and carry into the next channel.
    static std::uint32_t grey(int frame) { return std::uint32_t(frame * 20 + 10) * 0x010101u; }
    void run(int frame) {
        // The one input buffer is overwritten on each call, so an earlier frame survives only in
        // the slots.
        std::fill(in.begin(), in.end(), grey(frame));
        frame_state.source_frame = frame;
        EXPECT_EQ(run_frame(&fa, nullptr), 0);
    }
    // The frame a slot holds, judged by a picture sample and a border corner.
    static int frame_in(const FrameSlot& slot, const DenoiseState& s) {
        // This is the top left picture sample, behind BORDER rows and columns. Both outer corners
        // must equal it, which holds for a flat frame only if the border was filled too.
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
    // The marker differs from any grey input in its top byte, so even one copied pixel would show.
    std::fill(p.out.begin(), p.out.end(), 0xdeadbeefu);
    // Asking for the source as well shows that draw_nothing wins over it.
    p.s.show_source = 1;
    p.run(0);
    p.run(1);
    for (std::uint32_t v : p.out) ASSERT_EQ(v, 0xdeadbeefu);
}

}  // namespace
