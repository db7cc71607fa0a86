// The search in plain C++: successive elimination. The sum of absolute
// differences of two squares is at least the absolute difference of their
// sums, and a 16x16 block's is at least the sum of that bound over its four
// 8x8 quarters. A candidate is computed only when that bound says it could
// still beat the best key; skipping the others cannot change the result.
#include <cstdlib>

#include "motion/exhaustive/search.h"
#include "motion/kernels.h"

namespace exhaustive {
namespace {

constexpr int span = positions + 8;  // 8x8 window positions of a 16x16 search

// Sums of the 8x8 windows whose top-left sample lies n - 32 or less from
// (x, y) in both directions, n = 72 for a block's quarters, 64 for one square.
struct WindowSums {
    std::uint16_t at[span][span];
};

void window_sums(const std::uint8_t* plane, std::ptrdiff_t stride, int x, int y, int n,
                 WindowSums& out) {
    const std::uint8_t* base = plane + (y - range) * stride + (x - range);
    std::uint16_t column[span + 7];
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n + 7; ++c) {
            int s = 0;
            for (int k = 0; k < 8; ++k) s += base[(r + k) * stride + c];
            column[c] = std::uint16_t(s);
        }
        int s = 0;
        for (int c = 0; c < 8; ++c) s += column[c];
        for (int c = 0; c < n; ++c) {
            out.at[r][c] = std::uint16_t(s);
            if (c + 8 < n + 7) s += column[c + 8] - column[c];
        }
    }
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

void block_search(const Frame& f, int x, int y, const Candidate* hints, int hint_count,
                  BlockResult& out) {
    std::uint32_t best = ~0u;
    for (int h = 0; h < hint_count; ++h)
        if (in_range(hints[h], f.kinds)) {
            const std::uint32_t k = exact_key<16>(f, x, y, hints[h].kind, hints[h].dx, hints[h].dy);
            if (k < best) best = k;
        }
    int cq[4];
    for (int q = 0; q < 4; ++q)
        cq[q] = square_sum(f.cur + (y + 8 * (q >> 1)) * f.stride + x + 8 * (q & 1), f.stride);
    WindowSums sums;
    for (int kind = 0; kind < f.kinds; ++kind) {
        window_sums(f.ref[kind], f.stride, x, y, span, sums);
        for (int i = 0; i < positions; ++i)
            for (int j = 0; j < positions; ++j) {
                const int bound = std::abs(cq[0] - sums.at[i][j]) + std::abs(cq[1] - sums.at[i][j + 8]) +
                                  std::abs(cq[2] - sums.at[i + 8][j]) +
                                  std::abs(cq[3] - sums.at[i + 8][j + 8]);
                const std::uint32_t index = scan_index(kind, j - range, i - range);
                if ((std::uint32_t(bound) << 14 | index) >= best) continue;
                const std::uint32_t k = exact_key<16>(f, x, y, kind, j - range, i - range);
                if (k < best) best = k;
            }
    }
    out.block = candidate_of(best);
    out.has_quarters = false;
}

Candidate quarter_search(const Frame& f, int bx, int by, int q, const Candidate& hint) {
    const int x = bx + 8 * (q & 1), y = by + 8 * (q >> 1);
    std::uint32_t best = ~0u;
    if (in_range(hint, f.kinds)) best = exact_key<8>(f, x, y, hint.kind, hint.dx, hint.dy);
    const int cs = square_sum(f.cur + y * f.stride + x, f.stride);
    WindowSums sums;
    for (int kind = 0; kind < f.kinds; ++kind) {
        window_sums(f.ref[kind], f.stride, x, y, positions, sums);
        for (int i = 0; i < positions; ++i)
            for (int j = 0; j < positions; ++j) {
                const int bound = std::abs(cs - sums.at[i][j]);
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
