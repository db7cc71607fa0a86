// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "common/geometry.h"
#include "video/frame_store.h"

namespace {

// The frame store's size in the 32-bit module: a frame of 8000 x 7200 needs
// more than 4 GiB, which a 32-bit size_t would wrap to about 42 MB.
TEST(FrameStore, SizesNeverWrap) {
    constexpr std::uint64_t four_gib = 0xffffffffu, any = ~std::uint64_t(0);
    const struct {
        int width, height;
        std::uint64_t addressable, total;
    } cases[] = {
        {720, 576, four_gib, 32710528},
        {7552, 7552, four_gib, 4294966144},  // the largest square a 32-bit module holds
        {7553, 7553, four_gib, 0},
        {8000, 7200, four_gib, 0},
        {8000, 7200, any, 4337623936},
        {46244, 46244, any, 160494726592},  // the largest padded square of 32 bits
    };
    for (const auto& c : cases) {
        PictureGeometry g{};
        ASSERT_TRUE(picture_geometry(c.width, c.height, g));
        const FrameStoreLayout l = frame_store_layout(g, c.addressable);
        EXPECT_EQ(l.total_bytes, c.total) << c.width << "x" << c.height;
        if (c.total == 0) continue;
        EXPECT_GE(l.bordered_bytes, std::uint64_t(g.padded_size) + 64);
        EXPECT_GE(l.chroma_bytes, 2 * std::uint64_t(g.plane_size) + 64);
    }
    PictureGeometry g{};
    ASSERT_TRUE(picture_geometry(8000, 7200, g));
    EXPECT_EQ(std::uint32_t(frame_store_layout(g, any).total_bytes), 42656640u);
    // Pictures whose padded size does not fit 32 bits, also where the 32-bit
    // fields themselves wrap.
    for (const auto& [w, h] : {std::pair{46245, 46245}, std::pair{0, 576}, std::pair{-16, 16},
                               std::pair{0x7fffffff - 10, 2}}) {
        EXPECT_FALSE(picture_geometry(w, h, g)) << w << "x" << h;
        EXPECT_EQ(frame_store_layout(g, any).total_bytes, 0u) << w << "x" << h;
    }
}

}  // namespace
