// The search in plain C++: successive elimination. The sum of absolute
// differences of two squares is at least the absolute difference of their
// sums, and a 16x16 block's is at least the sum of that bound over its four
// 8x8 quarters. A candidate is computed only when that bound says it could
// still beat the best key; skipping the others cannot change the result.
#include <cstdlib>

// Plain scalar code, as the scalar level promises: no auto-vectorization.
#pragma GCC optimize("no-tree-vectorize")

#include "motion/exhaustive/search.h"
#include "motion/kernels.h"

namespace exhaustive {
namespace {

// The window sums of the strip holding the block at (x, y), computed on
// first use.
const WindowStrip& strip(const Frame& f, Scratch& scratch, int kind, int x, int y) {
    WindowStrip& out = scratch.sums[kind];
    const int x0 = strip_x(x);
    if (out.x == x0 && out.y == y) return out;
    out.x = x0;
    out.y = y;
    const int cols = 56 + 16 * strip_count(x0, f.width);
    const std::uint8_t* base = f.ref[kind] + (y - range) * f.stride + (x0 - range);
    std::uint16_t column[strip_cols + 7];
    for (int c = 0; c < cols + 7; ++c) {
        int s = 0;
        for (int k = 0; k < 8; ++k) s += base[k * f.stride + c];
        column[c] = std::uint16_t(s);
    }
    for (int r = 0;; ++r) {
        int s = 0;
        for (int c = 0; c < 8; ++c) s += column[c];
        for (int c = 0; c < cols; ++c) {
            out.at[r][c] = std::uint16_t(s);
            if (c + 8 < cols + 7) s += column[c + 8] - column[c];
        }
        if (r + 1 == strip_rows) break;
        for (int c = 0; c < cols + 7; ++c)
            column[c] = std::uint16_t(column[c] + base[(r + 8) * f.stride + c] - base[r * f.stride + c]);
    }
    return out;
}

int square_sum(const std::uint8_t* p, std::ptrdiff_t stride) {
    int s = 0;
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) s += p[r * stride + c];
    return s;
}

bool in_range(const Candidate& c, int kinds) {
    return c.kind >= 0 && c.kind < kinds && c.dx >= -range && c.dx < range && c.dy >= -range &&
           c.dy < range;
}

template <int N>
std::uint32_t exact_key(const Frame& f, int x, int y, int kind, int dx, int dy) {
    const std::uint8_t* c = f.cur + y * f.stride + x;
    const std::uint8_t* r = f.ref[kind] + (y + dy) * f.stride + (x + dx);
    const std::int32_t e = N == 16 ? sad_16x16_c(c, r, f.stride) : sad_8x8_c(c, r, f.stride);
    return std::uint32_t(e) << 14 | scan_index(kind, dx, dy);
}

void block_search(const Frame& f, Scratch& scratch, int x, int y, const Candidate* hints,
                  int hint_count, BlockResult& out) {
    std::uint32_t best = ~0u;
    for (int h = 0; h < hint_count; ++h)
        if (in_range(hints[h], f.kinds)) {
            const std::uint32_t k = exact_key<16>(f, x, y, hints[h].kind, hints[h].dx, hints[h].dy);
            if (k < best) best = k;
        }
    int cq[4];
    for (int q = 0; q < 4; ++q)
        cq[q] = square_sum(f.cur + (y + 8 * (q >> 1)) * f.stride + x + 8 * (q & 1), f.stride);
    for (int kind = 0; kind < f.kinds; ++kind) {
        const WindowStrip& sums = strip(f, scratch, kind, x, y);
        const int o = x - sums.x;
        for (int i = 0; i < positions; ++i)
            for (int j = o; j < o + positions; ++j) {
                const int bound = std::abs(cq[0] - sums.at[i][j]) + std::abs(cq[1] - sums.at[i][j + 8]) +
                                  std::abs(cq[2] - sums.at[i + 8][j]) +
                                  std::abs(cq[3] - sums.at[i + 8][j + 8]);
                const std::uint32_t index = scan_index(kind, j - o - range, i - range);
                if ((std::uint32_t(bound) << 14 | index) >= best) continue;
                const std::uint32_t k = exact_key<16>(f, x, y, kind, j - o - range, i - range);
                if (k < best) best = k;
            }
    }
    out.block = candidate_of(best);
    out.has_quarters = false;
}

Candidate quarter_search(const Frame& f, Scratch& scratch, int bx, int by, int q,
                         const Candidate& hint) {
    const int ox = 8 * (q & 1), oy = 8 * (q >> 1), x = bx + ox, y = by + oy;
    std::uint32_t best = ~0u;
    if (in_range(hint, f.kinds)) best = exact_key<8>(f, x, y, hint.kind, hint.dx, hint.dy);
    const int cs = square_sum(f.cur + y * f.stride + x, f.stride);
    for (int kind = 0; kind < f.kinds; ++kind) {
        // The block's windows, moved by the quarter's offset.
        const WindowStrip& sums = strip(f, scratch, kind, bx, by);
        const int o = bx - sums.x + ox;
        for (int i = 0; i < positions; ++i)
            for (int j = 0; j < positions; ++j) {
                const int bound = std::abs(cs - sums.at[i + oy][j + o]);
                const std::uint32_t index = scan_index(kind, j - range, i - range);
                if ((std::uint32_t(bound) << 14 | index) >= best) continue;
                const std::uint32_t k = exact_key<8>(f, x, y, kind, j - range, i - range);
                if (k < best) best = k;
            }
    }
    return candidate_of(best);
}

}  // namespace

Searches searches_scalar() { return Searches{block_search, quarter_search}; }

}  // namespace exhaustive
