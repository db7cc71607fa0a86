// SPDX-License-Identifier: GPL-2.0-or-later
// What the block loop hands to a search at one CPU level, and what it gets back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "motion/exhaustive/exhaustive.h"

namespace exhaustive {

constexpr int range = 32;      // displacements -32..31
constexpr int positions = 64;  // per direction
constexpr int per_kind = positions * positions;

struct Frame {
    const std::uint8_t* cur;     // picture sample (0, 0) of the current luma
    const std::uint8_t* ref[4];  // picture sample (0, 0) of each reference plane, by ShiftKind
    std::ptrdiff_t stride;
    int kinds;  // 1 (whole samples) or 4
    int width;  // of the picture
};

// Sums of the 8x8 reference windows of a strip of a few neighbouring block
// columns, shared by its blocks: their search windows overlap by three
// quarters across and, as the strip is searched downwards, down. Window row n
// holds the windows whose top-left sample is (x - 32 + c, n - 32), x that of
// the strip's first block; a block at (x + 16 b, y) uses rows y .. y + 71 and
// columns 16 b .. 16 b + 71. The last strip_rows rows are kept, in a ring.
constexpr int strip_blocks = 4;
constexpr int strip_rows = positions + 8;
constexpr int strip_cols = 128;  // at least 56 + 16 * strip_blocks, whole vectors
static_assert(strip_cols >= 56 + 16 * strip_blocks);

// Tiles of the window rows, for skipping displacements wholesale: window
// rows 4 g .. 4 g + 3 (g a group) by the 8 columns of a cell. A block's
// bound over the displacements of a tile is at least the sum over its
// quarters of how far the quarter's sum lies outside the smallest and
// largest window sum of the tile it reads; a tile whose bound exceeds the
// best error holds no candidate. Blocks start on a multiple of 16 rows and
// columns, so every block reads whole groups and cells.
constexpr int group_rows = 4;
constexpr int strip_groups = strip_rows / group_rows;
constexpr int strip_cells = strip_cols / 8;
static_assert(strip_rows % group_rows == 0 && 16 % group_rows == 0);

struct WindowStrip {
    int x = -1;        // the strip's first block; < 0: nothing computed yet
    int next = 0;      // rows next - strip_rows .. next - 1 are in the ring
    int line_row = 0;  // the row whose 8-row column sums line[line_buf] holds
    int line_buf = 0;
    std::uint16_t line[2][strip_cols + 8];
    std::uint16_t at[strip_rows][strip_cols];
    // The smallest and largest window sum of each cell of group g, at
    // g % strip_groups.
    std::uint16_t low[strip_groups][strip_cells];
    std::uint16_t high[strip_groups][strip_cells];
};

// The helpers below are compiled into every search level's file: static, so
// that each level calls its own copy, never one built for another ISA.

// Window row n of a strip.
static inline const std::uint16_t* strip_row(const WindowStrip& s, int n) {
    return s.at[n % strip_rows];
}

// What one call's searches share: the window sums of each kind.
struct Scratch {
    WindowStrip sums[4];
};

// The first block of the strip holding the block at x, and the number of
// window columns the strip needs.
static inline int strip_x(int x) { return x / (16 * strip_blocks) * (16 * strip_blocks); }
static inline int strip_columns(int first_x, int width) {
    const int left = (width - first_x + 15) >> 4;
    return 56 + 16 * (left < strip_blocks ? left : strip_blocks);
}

// The tiles of group g of a strip.
static inline const std::uint16_t* group_low(const WindowStrip& s, int g) {
    return s.low[g % strip_groups];
}
static inline const std::uint16_t* group_high(const WindowStrip& s, int g) {
    return s.high[g % strip_groups];
}

// How far v lies outside [low, high].
static inline int outside(int v, int low, int high) {
    return v < low ? low - v : v > high ? v - high : 0;
}

// Picture rows read ahead of the roll: one block row.
constexpr int prefetch_rows = 16;

// Brings the strip of the block at (x, y) up to the rows that block needs.
// Ops computes, over n columns: column_sums (8 rows down from p), roll (the
// line one row down: from + enter - leave), window_row (8 neighbouring
// column sums) and cell_ranges (the smallest and largest of n cells of four
// consecutive rows of 8 columns). plane: picture sample (0, 0) of the
// reference.
template <class Ops>
static const WindowStrip& roll_strip(WindowStrip& s, const std::uint8_t* plane,
                                     std::ptrdiff_t stride, int width, int x, int y) {
    const int x0 = strip_x(x), cols = strip_columns(x0, width), end = y + strip_rows;
    // Window row n's samples start at picture row n - 32.
    const std::uint8_t* base = plane - range * stride + (x0 - range);
    if (s.x != x0 || y < s.next - strip_rows || y > s.next) {
        s.x = x0;
        s.next = s.line_row = y;
        s.line_buf = 0;
        Ops::column_sums(base + y * stride, stride, cols + 7, s.line[0]);
    }
    auto advance = [&] {
        // The picture rows the next block row brings in are rarely cached
        // yet: ask for them now, so that they arrive while this block row is
        // searched. The address is formed as an integer, as it may lie past
        // the plane's last row.
        const std::uintptr_t ahead = reinterpret_cast<std::uintptr_t>(base) +
                                     std::uintptr_t((s.line_row + 8 + prefetch_rows) * stride);
        for (int c = 0; c < cols + 7; c += 64)
            __builtin_prefetch(reinterpret_cast<const void*>(ahead + std::uintptr_t(c)));
        __builtin_prefetch(reinterpret_cast<const void*>(ahead + std::uintptr_t(cols + 6)));
        Ops::roll(s.line[s.line_buf], s.line[s.line_buf ^ 1], base + s.line_row * stride,
                  base + (s.line_row + 8) * stride, cols + 7);
        s.line_buf ^= 1;
        ++s.line_row;
    };
    for (; s.next < end; ++s.next) {
        while (s.line_row < s.next) advance();
        const std::uint16_t* line = s.line[s.line_buf];
        // The next line goes to the other buffer first, so that the window
        // sums read a line written a while ago.
        if (s.next + 1 < end) advance();
        Ops::window_row(line, cols, s.at[s.next % strip_rows]);
        if (s.next % group_rows == group_rows - 1) {
            const int g = s.next / group_rows;
            Ops::cell_ranges(s.at[(s.next + 1 - group_rows) % strip_rows], cols / 8,
                             s.low[g % strip_groups], s.high[g % strip_groups]);
        }
    }
    return s;
}

struct Candidate {
    std::int32_t dx, dy, kind, error;
};

// Candidates ordered as the plain scan meets them: the error first, then
// kind, dy and dx. The smallest key is the scan's result.
static inline std::uint32_t scan_index(int kind, int dx, int dy) {
    return std::uint32_t(kind * per_kind + (dy + range) * positions + (dx + range));
}
static inline std::uint32_t key_of(const Candidate& c) {
    return std::uint32_t(c.error) << 14 | scan_index(c.kind, c.dx, c.dy);
}
static inline Candidate candidate_of(std::uint32_t key) {
    const int index = int(key & 16383u);
    return Candidate{index % positions - range, (index / positions) % positions - range,
                     index / per_kind, std::int32_t(key >> 14)};
}

struct BlockResult {
    Candidate block;
    bool has_quarters;  // the search found the quarter results on the way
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

// The table of a level: scalar, overridden by each level up to it; the
// caller makes sure the CPU has it. The module fills searches_selected at
// registration.
Searches searches(CpuLevel level);
extern Searches searches_selected;

}  // namespace exhaustive
