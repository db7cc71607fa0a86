#include "video/half_planes.h"

#include <cstring>

#include "common/workers.h"
#include "plugin/denoise_state.h"

namespace {

template <class T>
inline T store(std::int32_t value);
template <>
inline std::uint8_t store<std::uint8_t>(std::int32_t value) {
    return std::uint8_t(value < 0 ? 0 : (value > 255 ? 255 : value));
}
template <>
inline std::int16_t store<std::int16_t>(std::int32_t value) {
    return std::int16_t(std::uint16_t(std::uint32_t(value) & 0xffffu));
}

template <class T>
void average_c(T* out, const T* a, const T* b, int n) {
    for (int i = 0; i < n; ++i) out[i] = store<T>((std::int32_t(a[i]) + b[i]) >> 1);
}

template <class T>
void four_tap_c(T* out, const T* m, const T* a, const T* b, const T* p, int n) {
    for (int i = 0; i < n; ++i)
        out[i] = store<T>((5 * (std::int32_t(a[i]) + b[i]) - m[i] - p[i]) >> 3);
}

template <class T>
HalfKernels<T> kernels_at(CpuLevel level);
template <>
HalfKernels<std::uint8_t> kernels_at<std::uint8_t>(CpuLevel level) {
    switch (level) {
        case CpuLevel::avx2: return half_kernels8_avx2();
        case CpuLevel::sse2: return half_kernels8_sse2();
        default: return half_kernels8_c();
    }
}
template <>
HalfKernels<std::int16_t> kernels_at<std::int16_t>(CpuLevel level) {
    switch (level) {
        case CpuLevel::avx2: return half_kernels16_avx2();
        case CpuLevel::sse2: return half_kernels16_sse2();
        default: return half_kernels16_c();
    }
}

// One horizontal pass over one row of n samples, from in to out.
template <class T>
void row_pass(const HalfKernels<T>& k, T* out, const T* in, int n, bool direction1) {
    if (n < 2) {
        if (n == 1) out[0] = in[0];
        return;
    }
    T* h = out + (direction1 ? 1 : 0);  // where h[0] goes
    if (direction1)
        out[0] = in[0];
    else
        out[n - 1] = in[n - 1];
    k.average(h, in, in + 1, 1);
    if (n > 2) k.average(h + n - 2, in + n - 2, in + n - 1, 1);
    if (n > 3) k.four_tap(h + 1, in, in + 1, in + 2, in + 3, n - 3);
}

// Rows [r0, r1) of a horizontal pass.
template <class T>
void horizontal_pass(const HalfKernels<T>& k, T* out, const T* in, int w, int r0, int r1,
                     bool direction1) {
    for (int r = r0; r < r1; ++r) {
        const std::size_t i = std::size_t(r) * std::size_t(w);
        row_pass(k, out + i, in + i, w, direction1);
    }
}

// Output rows [r0, r1) of one vertical pass over h rows of w samples, from
// in to out.
template <class T>
void vertical_pass(const HalfKernels<T>& k, T* out, const T* in, int w, int h, int r0, int r1,
                   bool direction1) {
    const std::size_t stride = std::size_t(w);
    auto row = [stride](auto* plane, int r) { return plane + std::size_t(r) * stride; };
    const std::size_t row_bytes = stride * sizeof(T);
    // The row that keeps its sample: the first with direction 1, else the last.
    const int kept = direction1 ? 0 : h - 1;
    for (int r = r0; r < r1; ++r) {
        T* o = row(out, r);
        if (h < 2 || r == kept) {
            std::memcpy(o, row(in, r), row_bytes);
            continue;
        }
        const int a = direction1 ? r - 1 : r;  // h[a] lands on row r
        if (a == 0 || a == h - 2)
            k.average(o, row(in, a), row(in, a + 1), w);
        else
            k.four_tap(o, row(in, a - 1), row(in, a), row(in, a + 1), row(in, a + 2), w);
    }
}

template <class T>
void vertical_in_place(T* plane, int w, int h, bool direction1, std::int32_t* scratch) {
    const HalfKernels<T> k = kernels_at<T>(selected_cpu_level());
    const std::size_t stride = std::size_t(w);
    const std::size_t row_bytes = stride * sizeof(T);
    auto row = [plane, stride](int r) { return plane + std::size_t(r) * stride; };
    // Two saved rows: the originals that the rows already written replaced.
    T* saved[2] = {reinterpret_cast<T*>(scratch), reinterpret_cast<T*>(scratch) + stride};
    if (!direction1) {
        // Row a takes h[a]: it needs the original of row a - 1, saved before.
        for (int a = 0; a <= h - 2; ++a) {
            T* orig = saved[a & 1];
            std::memcpy(orig, row(a), row_bytes);
            if (a == 0 || a == h - 2)
                k.average(row(a), orig, row(a + 1), w);
            else
                k.four_tap(row(a), saved[(a - 1) & 1], orig, row(a + 1), row(a + 2), w);
        }
    } else {
        // Row a + 1 takes h[a], bottom up: it needs the original of row a + 2.
        for (int a = h - 2; a >= 0; --a) {
            T* orig = saved[a & 1];
            std::memcpy(orig, row(a + 1), row_bytes);
            if (a == 0 || a == h - 2)
                k.average(row(a + 1), row(a), orig, w);
            else
                k.four_tap(row(a + 1), row(a - 1), row(a), orig, saved[(a + 1) & 1], w);
        }
    }
}

template <class T>
void horizontal_in_place(T* plane, int w, int h, bool direction1, std::int32_t* scratch) {
    const HalfKernels<T> k = kernels_at<T>(selected_cpu_level());
    T* copy = reinterpret_cast<T*>(scratch);
    for (int r = 0; r < h; ++r) {
        T* line = plane + std::size_t(r) * std::size_t(w);
        std::memcpy(copy, line, std::size_t(w) * sizeof(T));
        row_pass(k, line, copy, w, direction1);
    }
}

// horizontal_half from whole, vertical_half from whole, diagonal_half from
// vertical_half: the same results as copying whole three times and running
// the passes in place, without the copies.
// Each pass reads only its own rows of its input (the vertical one its
// neighbours of whole too), so a band of rows needs nothing of another band.
template <class T>
void build_planes(const HalfKernels<T>& k, const T* whole, T* vertical, T* horizontal,
                  T* diagonal, int w, int h, RowBand rows, bool direction1) {
    horizontal_pass(k, horizontal, whole, w, rows.begin, rows.end, direction1);
    vertical_pass(k, vertical, whole, w, h, rows.begin, rows.end, direction1);
    horizontal_pass(k, diagonal, vertical, w, rows.begin, rows.end, direction1);
}

}  // namespace

HalfKernels<std::uint8_t> half_kernels8_c() {
    return {average_c<std::uint8_t>, four_tap_c<std::uint8_t>};
}
HalfKernels<std::int16_t> half_kernels16_c() {
    return {average_c<std::int16_t>, four_tap_c<std::int16_t>};
}

void half_vertical(std::uint8_t* plane, int w, int h, std::uint8_t direction, std::int32_t* scratch) {
    vertical_in_place(plane, w, h, direction != 0, scratch);
}
void half_vertical(std::int16_t* plane, int w, int h, std::uint8_t direction, std::int32_t* scratch) {
    vertical_in_place(plane, w, h, direction != 0, scratch);
}
void half_horizontal(std::uint8_t* plane, int w, int h, std::uint8_t direction,
                     std::int32_t* scratch) {
    horizontal_in_place(plane, w, h, direction != 0, scratch);
}
void half_horizontal(std::int16_t* plane, int w, int h, std::uint8_t direction,
                     std::int32_t* scratch) {
    horizontal_in_place(plane, w, h, direction != 0, scratch);
}

void build_half_planes_at(CpuLevel level, const DenoiseState& s, FrameSlot& slot,
                          std::uint8_t direction) {
    build_half_band_at(level, s, slot, direction, 0, 1);
}

void build_half_planes(const DenoiseState& s, FrameSlot& slot, std::uint8_t direction) {
    build_half_band_at(selected_cpu_level(), s, slot, direction, 0, 1);
}

void build_half_band(const DenoiseState& s, FrameSlot& slot, std::uint8_t direction, int band,
                     int bands) {
    build_half_band_at(selected_cpu_level(), s, slot, direction, band, bands);
}

void build_half_band_at(CpuLevel level, const DenoiseState& s, FrameSlot& slot,
                        std::uint8_t direction, int band, int bands) {
    const bool d1 = direction != 0;
    const HalfKernels<std::uint8_t> k8 = kernels_at<std::uint8_t>(level);
    const HalfKernels<std::int16_t> k16 = kernels_at<std::int16_t>(level);
    const RowBand luma = row_band(s.padded_height, bands, band);
    const RowBand chroma = row_band(s.height, bands, band);
    build_planes(k8, slot.whole.Y, slot.vertical_half.Y, slot.horizontal_half.Y,
                 slot.diagonal_half.Y, s.padded_width, s.padded_height, luma, d1);
    build_planes(k16, slot.whole.U, slot.vertical_half.U, slot.horizontal_half.U,
                 slot.diagonal_half.U, s.width, s.height, chroma, d1);
    build_planes(k16, slot.whole.V, slot.vertical_half.V, slot.horizontal_half.V,
                 slot.diagonal_half.V, s.width, s.height, chroma, d1);
}
