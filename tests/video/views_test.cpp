// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "host/module/plugin_host.h"
#include "tests/support/instance_record.h"
#include "tests/support/cpu_levels.h"
#include "tests/support/frames.h"
#include "tests/support/module_paths.h"
#include "video/conversion.h"
#include "video/pipeline.h"
#include "video/video_kernels.h"
#include "video/views.h"

namespace {

// Each channel must be within 0..255, since nothing masks it; the top byte stays 0, so expected
// pixels also state that the output's top byte is 0.
std::uint32_t rgb(int r, int g, int b) { return std::uint32_t(r << 16 | g << 8 | b); }

struct YuvCase {
    int y, u, v;
    std::uint32_t pixel;
};

TEST(YuvToRgb, Examples) {
    const YuvCase cases[] = {
        {100, 0, 0, 0x00646464},           {128, 10, -20, rgb(105, 136, 148)},
        {0, 0, -1, rgb(0, 1, 0)},           // R: -0.64 truncates to 0
        {255, 0, 157, rgb(255, 164, 255)},  // R and B clamp high
        {0, -100, 0, rgb(0, 40, 0)},        // B clamps low
        {30, -40, 100, rgb(144, 0, 0)},     // G and B clamp low
        {0, -111, -157, rgb(0, 135, 0)},   {255, 111, 157, rgb(255, 120, 255)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.y << "," << c.u << "," << c.v);
        EXPECT_EQ(yuv_to_rgb(c.y, c.u, c.v), c.pixel);
        // Every row variant agrees on the same triple, at any position in a row.
        for (CpuLevel level : levels_on_this_cpu()) {
            std::uint8_t y[11];
            std::int16_t u[11], v[11];
            std::uint32_t out[11];
            for (int j = 0; j < 11; ++j)
                y[j] = std::uint8_t(c.y), u[j] = std::int16_t(c.u), v[j] = std::int16_t(c.v);
            video_kernels(level).view_row(y, u, v, out, 11);
            for (std::uint32_t p : out) EXPECT_EQ(p, c.pixel) << name_of(level);
        }
    }
}

TEST(YuvToRgb, RedComesBackOneLevelOff) {
    const std::uint32_t red = rgb(255, 0, 0);
    // The integer round trip is not exact: pure red returns with blue at 1. Pinning the exact
    // result keeps a rounding change in either direction from passing unnoticed.
    EXPECT_EQ(yuv_to_rgb(rgb_to_y(red), rgb_to_u(red), rgb_to_v(red)), rgb(255, 0, 1));
}

TEST(ViewRow, EveryVariantMatchesTheScalarBitForBit) {
    std::mt19937 rng(20240611);
    constexpr int n = 4099;
    std::vector<std::uint8_t> y(n);
    std::vector<std::int16_t> u(n), v(n);
    std::vector<std::uint32_t> want(n), got(n);
    for (int round = 0; round < 40; ++round) {
        // Even rounds stay in the conversion's ranges, odd ones use the full
        // 16-bit range so every clamp and rounding edge is met.
        const bool full = round & 1;
        for (int j = 0; j < n; ++j) {
            y[j] = std::uint8_t(rng());
            u[j] = std::int16_t(full ? int(rng()) : int(rng() % 223) - 111);
            v[j] = std::int16_t(full ? int(rng()) : int(rng() % 315) - 157);
        }
        view_row_c(y.data(), u.data(), v.data(), want.data(), n);
        for (CpuLevel level : levels_on_this_cpu()) {
            // Every length below 24 at an odd offset, then the whole row.
            for (int len = 0; len < 24; ++len) {
                std::fill(got.begin(), got.end(), 0xdeadbeefu);
                video_kernels(level).view_row(y.data() + 3, u.data() + 3, v.data() + 3,
                                              got.data() + 3, len);
                for (int j = 0; j < 3 + len + 1; ++j)
                    ASSERT_EQ(got[j], j < 3 || j >= 3 + len ? 0xdeadbeefu : want[j])
                        << name_of(level) << " " << len;
            }
            video_kernels(level).view_row(y.data(), u.data(), v.data(), got.data(), n);
            ASSERT_EQ(got, want) << name_of(level);
        }
    }
}

// The incoming conversion's row variants, beside the outgoing ones: every
// colour channel value meets every other at some position.
TEST(ConvertRow, EveryVariantMatchesTheScalarBitForBit) {
    std::mt19937 rng(5150);
    constexpr int n = 4103;
    std::vector<std::uint32_t> pixels(n);
    std::vector<std::uint8_t> want_y(n), got_y(n);
    std::vector<std::int16_t> want_u(n), want_v(n), got_u(n), got_v(n);
    for (int round = 0; round < 300; ++round) {
        for (int j = 0; j < n; ++j) pixels[j] = std::uint32_t(rng());
        if (round < 256)  // one channel swept through 0..255 against random others
            for (int j = 0; j < n; ++j)
                pixels[j] = (pixels[j] & ~(0xffu << 8 * (j % 3))) | std::uint32_t(round)
                                                                        << 8 * (j % 3);
        convert_row_c(pixels.data(), want_y.data(), want_u.data(), want_v.data(), n);
        for (int j = 0; j < n; j += 97) {
            ASSERT_EQ(want_y[j], rgb_to_y(pixels[j]));
            ASSERT_EQ(want_u[j], rgb_to_u(pixels[j]));
        }
        for (CpuLevel level : levels_on_this_cpu()) {
            const int len = round < 20 ? round : n - round % 7;
            std::fill(got_y.begin(), got_y.end(), 0x5a), std::fill(got_u.begin(), got_u.end(), 999);
            std::fill(got_v.begin(), got_v.end(), 999);
            video_kernels(level).convert_row(pixels.data(), got_y.data(), got_u.data(),
                                             got_v.data(), len);
            for (int j = 0; j < n; ++j) {
                ASSERT_EQ(got_y[j], j < len ? want_y[j] : 0x5a) << name_of(level) << " " << j;
                ASSERT_EQ(got_u[j], j < len ? want_u[j] : 999) << name_of(level) << " " << j;
                ASSERT_EQ(got_v[j], j < len ? want_v[j] : 999) << name_of(level) << " " << j;
            }
        }
    }
}

TEST(ConvertFrame, EveryLevelFillsTheSlotLikeTheScalar) {
    std::mt19937 rng(12);
    for (int w : {1, 2, 3, 10, 37}) {
        TestFrames a(w, 3), b(w, 3);
        std::vector<std::uint32_t> in(std::size_t(w + 2) * 3);
        for (auto& p : in) p = std::uint32_t(rng());
        convert_frame(video_kernels(CpuLevel::scalar), a.geometry, in.data(), (w + 2) * 4,
                      a.next.whole, 0, 3);
        for (CpuLevel level : levels_on_this_cpu()) {
            convert_frame(video_kernels(level), b.geometry, in.data(), (w + 2) * 4, b.next.whole, 0,
                          3);
            EXPECT_EQ(
                std::memcmp(a.next.whole.Y, b.next.whole.Y, std::size_t(a.geometry.padded_size)), 0)
                << w << " " << name_of(level);
            EXPECT_EQ(
                std::memcmp(a.next.whole.U, b.next.whole.U, std::size_t(a.geometry.plane_size) * 2),
                0);
            EXPECT_EQ(
                std::memcmp(a.next.whole.V, b.next.whole.V, std::size_t(a.geometry.plane_size) * 2),
                0);
        }
    }
}

// Planes at an awkward size with three distinguishable flat pictures, and
// source and destination bitmaps with pitch padding.
struct Views {
    // Neither side is a multiple of 16, so the right column of blocks is 5 pixels wide and the
    // bottom row 3 high. Rows of the bitmaps are 24 words apart, which leaves 3 padding words
    // after each row.
    static constexpr int w = 21, h = 19, pitch_words = w + 3;
    static constexpr std::uint32_t untouched = 0xdeadbeefu;
    TestFrames s{w, h};
    bool copy_source = false;
    ViewPlanes planes = ViewPlanes::none;
    std::vector<std::uint32_t> in, out;

    Views() : in(std::size_t(pitch_words) * h), out(std::size_t(pitch_words) * h, untouched) {
        for (std::size_t i = 0; i < in.size(); ++i) in[i] = std::uint32_t(i * 2654435761u);
        fill(s.comp_prev, 40, -10, 20);
        fill(s.comp_next, 90, 30, -60);
        fill(s.work, 200, 5, 5);
        for (std::size_t b = 0; b < block_count(s); ++b) {
            s.prev_field[b].error = 100;
            s.next_field[b].error = 50;
        }
    }
    // Rows [begin, end) of the view at a level.
    void write(CpuLevel level, int begin = 0, int end = h) {
        const OutputView view{copy_source, planes,       s.comp_prev, s.comp_next,
                              s.work,      s.prev_field, s.next_field};
        write_output_view(video_kernels(level), s.geometry, view, in.data(), out.data(),
                          pitch_words * 4, begin, end);
    }

    void fill(PlaneSet& p, int y, int u, int v) {
        std::fill(p.Y, p.Y + s.geometry.plane_size, std::uint8_t(y));
        std::fill(p.U, p.U + s.geometry.plane_size, std::int16_t(u));
        std::fill(p.V, p.V + s.geometry.plane_size, std::int16_t(v));
    }
    static std::uint32_t colour(const PlaneSet& p, std::size_t i) {
        return yuv_to_rgb(p.Y[i], p.U[i], p.V[i]);
    }
    std::uint32_t out_at(int j, int r) const { return out[std::size_t(r) * pitch_words + j]; }
    std::uint32_t padding_at(int k, int r) const {
        return out[std::size_t(r) * pitch_words + w + k];
    }
    std::uint32_t in_padding_at(int k, int r) const {
        return in[std::size_t(r) * pitch_words + w + k];
    }
};

enum class Shown { nothing, source, comp_prev, comp_next, work };

// One row of the precedence table: four flags as stored in the record, the picture expected in the
// pixels, and whether the padding words hold the source's padding. The two results are separate
// because a source copy covers the full pitch while a plane view writes pixels only.
struct PrecedenceCase {
    const char* name;
    std::uint8_t source, compensated, compensated_next, denoised;
    Shown pixels;
    bool padding_from_source;
};

// The pipeline's reading of the view flags of the record, shown.
TEST(OutputView, PrecedenceOfTheViewFlags) {
    // Errors make the compensated view pick comp_next (50 < 100 is next's).
    const PrecedenceCase cases[] = {
        {"none", 0, 0, 0, 0, Shown::nothing, false},
        {"source", 1, 0, 0, 0, Shown::source, true},
        {"denoised", 0, 0, 0, 1, Shown::work, false},
        {"source and denoised", 1, 0, 0, 1, Shown::work, true},
        {"compensated", 0, 1, 0, 0, Shown::comp_next, false},
        {"compensated over denoised", 1, 1, 0, 1, Shown::comp_next, true},
        {"compensated over compensated next", 0, 1, 1, 0, Shown::comp_next, false},
        {"compensated next", 0, 0, 1, 0, Shown::comp_next, false},
        {"compensated next over denoised", 1, 0, 1, 1, Shown::comp_next, true},
    };
    for (const auto& c : cases) {
        for (CpuLevel level : levels_on_this_cpu()) {
            SCOPED_TRACE(testing::Message() << c.name << " " << name_of(level));
            Views v;
            PipelineSettings flags{};
            const PipelineState planes{};
            flags.show_source = c.source;
            flags.show_compensated = c.compensated;
            flags.show_compensated_next = c.compensated_next;
            flags.show_denoised = c.denoised;
            const OutputView view = output_view(flags, planes);
            v.copy_source = view.copy_source;
            v.planes = view.planes;
            v.write(level);
            for (int r = 0; r < Views::h; ++r) {
                for (int j = 0; j < Views::w; ++j) {
                    const std::size_t i = std::size_t(r) * Views::w + j;
                    std::uint32_t want = Views::untouched;
                    switch (c.pixels) {
                    case Shown::nothing: break;
                    case Shown::source: want = v.in[std::size_t(r) * Views::pitch_words + j]; break;
                    case Shown::comp_prev: want = Views::colour(v.s.comp_prev, i); break;
                    case Shown::comp_next: want = Views::colour(v.s.comp_next, i); break;
                    case Shown::work: want = Views::colour(v.s.work, i); break;
                    }
                    ASSERT_EQ(v.out_at(j, r), want) << j << "," << r;
                }
                for (int k = 0; k < Views::pitch_words - Views::w; ++k)
                    ASSERT_EQ(v.padding_at(k, r),
                              c.padding_from_source ? v.in_padding_at(k, r) : Views::untouched);
            }
        }
    }
}

TEST(OutputView, CompensatedNextIgnoresTheErrors) {
    // The errors favour comp_prev everywhere; the next-only view still shows comp_next.
    for (CpuLevel level : levels_on_this_cpu()) {
        Views v;
        // With 0 against 50 prev wins every block. The second write, in the compensated mode,
        // shows comp_prev and so proves that the errors did favour it when the first write ignored
        // them.
        for (std::size_t b = 0; b < block_count(v.s); ++b) v.s.prev_field[b].error = 0;
        v.planes = ViewPlanes::compensated_next;
        v.write(level);
        EXPECT_EQ(v.out_at(0, 0), Views::colour(v.s.comp_next, 0)) << name_of(level);
        v.planes = ViewPlanes::compensated;
        v.write(level);
        EXPECT_EQ(v.out_at(0, 0), Views::colour(v.s.comp_prev, 0)) << name_of(level);
    }
}

// The compensated view, pixel by pixel, as the rule reads: the error of the
// block, or 4 x the error of the pixel's quarter in a split block; the
// previous frame only on a strictly smaller error.
std::int64_t rule_error(const MotionVector& m, int j, int r) {
    // For a split block sub[q] must be set for all four quarters, as it is dereferenced unchecked.
    // Quarters are numbered row by row: pixel (9, 20) has 20 % 16 = 4 and 9 % 16 = 9, so it
    // belongs to quarter 1. The product is formed in 64 bits because four times a 32-bit error may
    // not fit in 32.
    if (!m.split) return m.error;
    const int q = 2 * ((r % 16) >= 8) + ((j % 16) >= 8);
    return 4 * std::int64_t(m.sub[q]->error);
}

TEST(OutputView, CompensatedPicksTheNeighbourWithTheSmallerError) {
    std::mt19937 rng(7);
    for (CpuLevel level : levels_on_this_cpu()) {
        Views v;
        // Distinct samples everywhere, so a wrong pick shows.
        for (int i = 0; i < v.s.geometry.plane_size; ++i) {
            v.s.comp_prev.Y[i] = std::uint8_t(rng()), v.s.comp_next.Y[i] = std::uint8_t(rng());
            v.s.comp_prev.U[i] = std::int16_t(rng() % 200 - 100),
            v.s.comp_next.U[i] = std::int16_t(rng() % 200 - 100);
            v.s.comp_prev.V[i] = std::int16_t(rng() % 200 - 100),
            v.s.comp_next.V[i] = std::int16_t(rng() % 200 - 100);
        }
        for (MotionVector* field : {v.s.prev_field, v.s.next_field})
            for (std::size_t b = 0; b < block_count(v.s); ++b) {
                MotionVector& m = field[b];
                m.error = std::int32_t(rng() % 8) * 100;
                if (rng() % 2) {
                    m.split = 1;
                    for (auto& q : m.sub) {
                        q = create_quarter();
                        ASSERT_NE(q, nullptr);
                        q->error = std::int32_t(rng() % 8) * 25;  // 4x lands on the block scale
                    }
                }
            }
        // Block 0: split in prev with quarter error 300 against 1300 unsplit in next.
        release_quarters(v.s.prev_field[0]);
        release_quarters(v.s.next_field[0]);
        v.s.prev_field[0].split = 1;
        for (auto& q : v.s.prev_field[0].sub) q = create_quarter(), q->error = 300;
        v.s.next_field[0].split = 0;
        v.s.next_field[0].error = 1300;
        // Block 1: a quarter error whose 4x passes 32 bits stays large.
        release_quarters(v.s.prev_field[1]);
        v.s.prev_field[1].split = 1;
        for (auto& q : v.s.prev_field[1].sub) q = create_quarter(), q->error = 0x40000000;
        v.s.next_field[1].split = 0;
        v.s.next_field[1].error = 5;

        v.planes = ViewPlanes::compensated;
        v.write(level);
        int from_prev = 0, from_next = 0;
        for (int r = 0; r < Views::h; ++r)
            for (int j = 0; j < Views::w; ++j) {
                const std::size_t b = std::size_t(r / 16) * v.s.geometry.blocks_across + j / 16;
                const bool prev = rule_error(v.s.prev_field[b], j, r) <
                                  rule_error(v.s.next_field[b], j, r);
                (prev ? from_prev : from_next)++;
                const std::size_t i = std::size_t(r) * Views::w + j;
                ASSERT_EQ(v.out_at(j, r), Views::colour(prev ? v.s.comp_prev : v.s.comp_next, i))
                    << name_of(level) << " " << j << "," << r;
            }
        EXPECT_EQ(v.out_at(3, 3), Views::colour(v.s.comp_prev, 3 * Views::w + 3));    // 1200 < 1300
        EXPECT_EQ(v.out_at(17, 2), Views::colour(v.s.comp_next, 2 * Views::w + 17));  // 2^32 > 5
        EXPECT_GT(from_prev, 50);
        EXPECT_GT(from_next, 50);
        // Bands in any order write the same frame.
        const std::vector<std::uint32_t> whole = v.out;
        std::fill(v.out.begin(), v.out.end(), Views::untouched);
        for (auto [begin, end] : {std::pair{10, Views::h}, {0, 3}, {3, 10}})
            v.write(level, begin, end);
        EXPECT_EQ(v.out, whole);
        v.copy_source = true;
        v.planes = ViewPlanes::denoised;
        v.write(level);
        const std::vector<std::uint32_t> denoised = v.out;
        std::fill(v.out.begin(), v.out.end(), Views::untouched);
        for (auto [begin, end] : {std::pair{7, Views::h}, {0, 7}}) v.write(level, begin, end);
        EXPECT_EQ(v.out, denoised);
    }
}

TEST(OutputView, EqualErrorsTakeTheNextFrame) {
    for (CpuLevel level : levels_on_this_cpu()) {
        Views v;
        for (std::size_t b = 0; b < block_count(v.s); ++b)
            v.s.prev_field[b].error = v.s.next_field[b].error = 64;
        // A split quarter of 16 weighs 64 too.
        v.s.prev_field[0].split = 1;
        for (auto& q : v.s.prev_field[0].sub) q = create_quarter(), q->error = 16;
        v.planes = ViewPlanes::compensated;
        v.write(level);
        for (int r = 0; r < Views::h; ++r)
            for (int j = 0; j < Views::w; ++j)
                ASSERT_EQ(v.out_at(j, r), Views::colour(v.s.comp_next, 0));
    }
}

// Through the host: a still clip with a padded pitch.
struct StillClip {
    static constexpr int w = 37, h = 29;
    static constexpr std::ptrdiff_t pitch = w * 4 + 12;
    host::PluginModule module{tessfold_module};
    host::FilterInstance instance{module};
    InstanceRecord s = record_of(instance);

    explicit StillClip(const char* config) {
        instance.apply_script(config);
        instance.start(w, h, pitch);
        std::mt19937 rng(99);
        for (auto& b : instance.source_bytes()) b = std::uint8_t(rng());
        // Some pure and extreme colours in the first row.
        const std::uint32_t specials[] = {rgb(255, 0, 0), rgb(0, 255, 0), rgb(0, 0, 255),
                                          rgb(255, 255, 255), 0};
        for (int j = 0; j < 5; ++j) instance.source_row(0)[j] = specials[j] | 0x7f000000u;
    }
    static std::uint32_t round_trip(std::uint32_t p) {
        return yuv_to_rgb(rgb_to_y(p), rgb_to_u(p), rgb_to_v(p));
    }
};

TEST(OutputViewThroughHost, StillClipShowsTheRoundTripInCompensatedAndDenoisedViews) {
    for (const char* half : {"0", "1"}) {
        // me_quality, half_pixel, draw_nothing, write_log, log, source, compensated, next, file, path, read, strength
        StillClip clip((std::string("Config(100, ") + half +
                        ", 0, 0, \"v.txt\", 0, 0, 0, 0, \"v.mvd\", 0, 100)")
                           .c_str());
        clip.s.settings.show_denoised = 1;
        for (int frame = 0; frame < 3; ++frame) {
            SCOPED_TRACE(testing::Message() << "half " << half << " frame " << frame);
            clip.s.settings.show_compensated = 0;
            clip.s.settings.show_denoised = 1;
            ASSERT_EQ(clip.instance.run(frame), "");
            std::vector<std::uint8_t> denoised = clip.instance.destination_bytes();
            clip.s.settings.show_compensated = 1;
            ASSERT_EQ(clip.instance.run(frame), "");
            EXPECT_EQ(clip.instance.destination_bytes(), denoised);
            for (int r = 0; r < StillClip::h; ++r)
                for (int j = 0; j < StillClip::w; ++j)
                    ASSERT_EQ(clip.instance.destination_row(r)[j],
                              StillClip::round_trip(clip.instance.source_row(r)[j]))
                        << j << "," << r;
            // Beyond the pixels nothing was written.
            for (int r = 0; r < StillClip::h; ++r)
                for (std::ptrdiff_t k = StillClip::w * 4; k < StillClip::pitch; ++k)
                    ASSERT_EQ(
                        clip.instance.destination_bytes()[std::size_t(r * StillClip::pitch + k)],
                        0);
        }
        EXPECT_EQ(clip.instance.destination_row(0)[0], rgb(255, 0, 1));
    }
}

TEST(OutputViewThroughHost, SourceViewReproducesTheInputWithItsPadding) {
    StillClip clip("Config(100, 0, 0, 0, \"v.txt\", 1, 0, 0, 0, \"v.mvd\", 0, 100)");
    clip.s.settings.show_denoised = 0;
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_EQ(clip.instance.run(frame), "");
        EXPECT_EQ(clip.instance.destination_bytes(), clip.instance.source_bytes());
    }
}

TEST(OutputViewThroughHost, CompensatedNextViewShowsTheStillFrame) {
    StillClip clip("Config(100, 0, 0, 0, \"v.txt\", 0, 0, 1, 0, \"v.mvd\", 0, 100)");
    clip.s.settings.show_denoised = 0;
    for (int frame = 0; frame < 2; ++frame) ASSERT_EQ(clip.instance.run(frame), "");
    for (int r = 0; r < StillClip::h; ++r)
        for (int j = 0; j < StillClip::w; ++j)
            ASSERT_EQ(clip.instance.destination_row(r)[j],
                      StillClip::round_trip(clip.instance.source_row(r)[j]));
}

}  // namespace
