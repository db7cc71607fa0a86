/*
 * Converts rows of packed 32-bit pixels into a luma plane with a replicated border and two chroma
 * planes without one. Each row's edge pixels go through the scalar formulas, which also supply the
 * side borders, while the columns between them go through the row kernel taken from VideoKernels.
 * The top and bottom borders are copies of finished luma rows, so they are filled after the row
 * loop.
 */
#include "video/frame_store.h"

#include <cstring>

#include "video/video_kernels.h"

namespace {
inline int red(std::uint32_t p) { return int((p >> 16) & 0xff); }
inline int green(std::uint32_t p) { return int((p >> 8) & 0xff); }
inline int blue(std::uint32_t p) { return int(p & 0xff); }
}  // namespace

// Evaluated in exactly this order in double precision; the arguments of the
// integer conversions are never negative, so truncation rounds to nearest.
int rgb_to_y(std::uint32_t p) {
    // The weights sum to 1, so white gives 255.5 and truncates to 255, still within a byte.
    return int((0.587 * green(p) + 0.299 * red(p)) + 0.114 * blue(p) + 0.5);
}

// The +255.5 / -255 offset keeps the truncated argument positive, so signed
// results round to nearest (halves up) rather than toward zero.
int rgb_to_u(std::uint32_t p) {
    return int(0.436 * blue(p) - (0.289 * green(p) + 0.147 * red(p)) + 255.5) - 255;
}

// Green and blue are subtracted one after the other, unlike in rgb_to_u; the vector variants must
// keep this grouping to match. Pure red gives 156.825 + 255.5 = 412.325, hence 412 - 255 = 157.
int rgb_to_v(std::uint32_t p) {
    return int((0.615 * red(p) - 0.515 * green(p)) - 0.1 * blue(p) + 255.5) - 255;
}

void convert_row_c(const std::uint32_t* pixels, std::uint8_t* y, std::int16_t* u, std::int16_t* v,
                   int n) {
    for (int x = 0; x < n; ++x) {
        const std::uint32_t p = pixels[x];
        y[x] = std::uint8_t(rgb_to_y(p));
        u[x] = std::int16_t(rgb_to_u(p));
        v[x] = std::int16_t(rgb_to_v(p));
    }
}

void convert_frame(const VideoKernels& k, const PictureGeometry& g, const std::uint32_t* pixels,
                   std::ptrdiff_t pitch, const PlaneSet& out, int row_begin, int row_end) {
    const ConvertRowFunction convert_row = k.convert_row;
    const int w = g.width, h = g.height, pw = g.padded_width;
    std::uint8_t* Y = out.Y;
    std::int16_t* U = out.U;
    std::int16_t* V = out.V;
    const auto* base = reinterpret_cast<const unsigned char*>(pixels);
    for (int r = row_begin; r < row_end; ++r) {
        // pitch counts bytes, not pixels, so the step is taken on the byte pointer.
        const auto* row = reinterpret_cast<const std::uint32_t*>(base + r * pitch);
        std::uint8_t* yrow = Y + std::size_t(r + BORDER) * pw;
        std::int16_t* urow = U + std::size_t(r) * w;
        std::int16_t* vrow = V + std::size_t(r) * w;
        const std::uint32_t first = row[0], last = row[w - 1];
        // Covers the left border and picture column 0, which sits at index BORDER.
        std::memset(yrow, rgb_to_y(first), BORDER + 1);
        urow[0] = std::int16_t(rgb_to_u(first));
        vrow[0] = std::int16_t(rgb_to_v(first));
        if (w > 2) convert_row(row + 1, yrow + BORDER + 1, urow + 1, vrow + 1, w - 2);
        std::memset(yrow + w + BORDER - 1, rgb_to_y(last), BORDER + 1);
        urow[w - 1] = std::int16_t(rgb_to_u(last));
        vrow[w - 1] = std::int16_t(rgb_to_v(last));
    }
    // Copies whole padded rows, side borders included, so the corners are filled as well.
    if (row_begin <= 0 && row_end > 0) {
        const std::uint8_t* top = Y + std::size_t(BORDER) * pw;
        for (int r = 0; r < BORDER; ++r) std::memcpy(Y + std::size_t(r) * pw, top, std::size_t(pw));
    }
    if (row_begin < h && row_end >= h) {
        const std::uint8_t* bottom = Y + std::size_t(h + BORDER - 1) * pw;
        for (int r = 0; r < BORDER; ++r)
            std::memcpy(Y + std::size_t(h + BORDER + r) * pw, bottom, std::size_t(pw));
    }
}
