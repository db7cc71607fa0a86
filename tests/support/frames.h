// SPDX-License-Identifier: GPL-2.0-or-later
// The planes and fields of one picture size, for tests of one pass: the
// three frame slots (bordered luma), the compensated and working sets and
// the two motion fields, zero-filled, each plane with the slack past its end
// that the SIMD kernels may read.
#pragma once

#include <cstdint>
#include <vector>

#include "common/geometry.h"
#include "common/planes.h"
#include "motion/motion_vector.h"

class TestFrames {
public:
    TestFrames(int width, int height);
    ~TestFrames();
    TestFrames(const TestFrames&) = delete;
    TestFrames& operator=(const TestFrames&) = delete;

    PictureGeometry geometry{};
    FrameSlot prev{}, cur{}, next{};
    PlaneSet comp_prev{}, work{}, comp_next{};
    MotionVector* prev_field = nullptr;
    MotionVector* next_field = nullptr;

private:
    std::uint8_t* plane(std::size_t bytes);
    PlaneSet set(std::size_t luma_samples);
    std::vector<std::vector<std::uint8_t>> storage_;
};

inline std::size_t block_count(const TestFrames& f) { return block_count(f.geometry); }
