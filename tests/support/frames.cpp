// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/support/frames.h"

#include <stdexcept>

namespace {
constexpr std::size_t slack = 64;
}  // namespace

TestFrames::TestFrames(int width, int height) {
    // Fills geometry, which the sizes below and set() read, so it has to come first.
    if (!picture_geometry(width, height, geometry)) throw std::invalid_argument("picture size");
    const std::size_t bordered = std::size_t(geometry.padded_size);
    const std::size_t plain = std::size_t(geometry.plane_size);
    for (FrameSlot* slot : {&prev, &cur, &next}) {
        slot->whole = set(bordered);
        slot->vertical_half = set(bordered);
        slot->horizontal_half = set(bordered);
        slot->diagonal_half = set(bordered);
    }
    comp_prev = set(plain);
    work = set(plain);
    comp_next = set(plain);
    prev_field = create_field(block_count(geometry));
    next_field = create_field(block_count(geometry));
    if (!prev_field || !next_field) throw std::bad_alloc();
}

TestFrames::~TestFrames() {
    release_field(prev_field, block_count(geometry));
    release_field(next_field, block_count(geometry));
}

std::uint8_t* TestFrames::plane(std::size_t bytes) {
    // Growing storage_ moves the inner vectors but not their buffers, so pointers handed out
    // earlier stay valid.
    storage_.emplace_back(bytes + slack, std::uint8_t(0));
    return storage_.back().data();
}

PlaneSet TestFrames::set(std::size_t luma_samples) {
    // Chroma has no border, even in the frame slots, whose luma does.
    const std::size_t chroma_bytes = std::size_t(geometry.plane_size) * sizeof(std::int16_t);
    return PlaneSet{plane(luma_samples), reinterpret_cast<std::int16_t*>(plane(chroma_bytes)),
                    reinterpret_cast<std::int16_t*>(plane(chroma_bytes))};
}
