// SPDX-License-Identifier: GPL-2.0-or-later
// One motion vector per 16x16 block (or 8x8 quarter), and the per-frame
// array of them.
#pragma once

#include <cstddef>
#include <cstdint>

struct MotionVector {
    std::int32_t dx;       // whole samples, positive to higher columns
    std::int32_t dy;       // whole rows, positive to higher rows
    std::int32_t kind;     // ShiftKind of the reference plane
    std::int32_t error;    // sad_16x16 for a block, sad_8x8 for a quarter
    std::uint8_t split;    // 1: the four quarter records stand for the block
    MotionVector* sub[4];  // quarters: 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right
};

constexpr std::int32_t error_unset = 2147483647;

// A record in its initial state: (0, 0), kind 1, the largest error, unsplit.
constexpr MotionVector initial_vector() {
    return MotionVector{0, 0, 1, error_unset, 0, {nullptr, nullptr, nullptr, nullptr}};
}

// The quarter holding picture column j, row i within its block.
constexpr int quarter_of(int j, int i) {
    return ((j & 15) >= 8 ? 1 : 0) + 2 * ((i & 15) >= 8 ? 1 : 0);
}

// A field is a plain array of records, row-major. Null on allocation failure.
MotionVector* create_field(std::size_t count);
// Releases every block record's quarter records, then the array.
void release_field(MotionVector* field, std::size_t count);
// A fresh quarter record in the initial state, or null.
MotionVector* create_quarter();
// Releases the quarter records a block record owns and clears its references.
// Inline: the searches call it for every block, and most hold none; static,
// so that each search level's file calls its own copy.
static inline void release_quarters(MotionVector& block) {
    for (MotionVector*& q : block.sub) {
        delete q;
        q = nullptr;
    }
}
