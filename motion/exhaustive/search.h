// What the block loop hands to a search at one CPU level, and what it gets back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "motion/exhaustive/exhaustive.h"

namespace exhaustive {

constexpr int range = 32;        // displacements -32..31
constexpr int positions = 64;    // per direction
constexpr int per_kind = positions * positions;

struct Frame {
    const std::uint8_t* cur;     // picture sample (0, 0) of the current luma
    const std::uint8_t* ref[4];  // picture sample (0, 0) of each reference plane, by ShiftKind
    std::ptrdiff_t stride;
    int kinds;                   // 1 (whole samples) or 4
    int width;                   // of the picture
};

// Sums of 8x8 reference windows, shared by a few neighbouring blocks of one
// block row: their search windows overlap by three quarters. Entry (r, c) is
// the window whose top-left sample is (x - 32 + c, y - 32 + r); a block at x
// + 16 b uses columns 16 b .. 16 b + 71.
constexpr int strip_blocks = 4;
constexpr int strip_rows = positions + 8;
constexpr int strip_cols = 128;  // at least 56 + 16 * strip_blocks, whole vectors
static_assert(strip_cols >= 56 + 16 * strip_blocks);

struct WindowStrip {
    int x, y;  // picture position of the first block; x < 0: not computed yet
    std::uint16_t at[strip_rows][strip_cols];
};

// What one call's searches share: the window sums of each kind.
struct Scratch {
    WindowStrip sums[4];
    Scratch() {
        for (WindowStrip& s : sums) s.x = s.y = -1;
    }
};

// The first block of the strip holding the block at x, and how many blocks
// the strip holds.
inline int strip_x(int x) { return x / (16 * strip_blocks) * (16 * strip_blocks); }
inline int strip_count(int first_x, int width) {
    const int left = (width - first_x + 15) >> 4;
    return left < strip_blocks ? left : strip_blocks;
}

struct Candidate {
    std::int32_t dx, dy, kind, error;
};

// Candidates ordered as the plain scan meets them: the error first, then
// kind, dy and dx. The smallest key is the scan's result.
inline std::uint32_t scan_index(int kind, int dx, int dy) {
    return std::uint32_t(kind * per_kind + (dy + range) * positions + (dx + range));
}
inline std::uint32_t key_of(const Candidate& c) {
    return std::uint32_t(c.error) << 14 | scan_index(c.kind, c.dx, c.dy);
}
inline Candidate candidate_of(std::uint32_t key) {
    const int index = int(key & 16383u);
    return Candidate{index % positions - range, (index / positions) % positions - range,
                     index / per_kind, std::int32_t(key >> 14)};
}

struct BlockResult {
    Candidate block;
    bool has_quarters;   // the search found the quarter results on the way
    Candidate quarter[4];
};

// Searches the 16x16 block at picture position (x, y). The hints are
// displacements worth trying first; they speed the search up and never
// change its result.
using BlockSearch = void (*)(const Frame& frame, Scratch& scratch, int x, int y,
                             const Candidate* hints, int hint_count, BlockResult& out);
// Searches quarter q of the block at (x, y), seeded with one hint.
using QuarterSearch = Candidate (*)(const Frame& frame, Scratch& scratch, int x, int y, int q,
                                    const Candidate& hint);

struct Searches {
    BlockSearch block;
    QuarterSearch quarter;
};

Searches searches_scalar();
Searches searches_sse2();
Searches searches_avx2();

}  // namespace exhaustive
