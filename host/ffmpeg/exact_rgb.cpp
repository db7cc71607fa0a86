// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/ffmpeg/exact_rgb.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdlib>

namespace host {

bool exact_rgb_follows_linked_scaler() {
#if defined(__x86_64__) || defined(__i386__)
    return AV_VERSION_MAJOR(swscale_version()) == 6 && AV_VERSION_MINOR(swscale_version()) == 7;
#else
    return false;
#endif
}

namespace {

int log2_floor(unsigned v) {
    int n = 0;
    while (v > 1) {
        v >>= 1;
        ++n;
    }
    return n;
}

std::int64_t rounded_div(std::int64_t a, std::int64_t b) {
    return (a >= 0 ? a + (b >> 1) : a - (b >> 1)) / b;
}

// The scaler's fixed-point cubic (B = 0, C = 0.6) at distance d (1 << 30 a
// sample), in units of 1 << 54.
std::int64_t cubic(std::int64_t d) {
    const std::int64_t b = 0;
    const std::int64_t c = std::int64_t(0.6 * (1 << 24));
    if (d >= 1LL << 31) return 0;
    const std::int64_t dd = (d * d) >> 30;
    const std::int64_t ddd = (dd * d) >> 30;
    if (d < 1LL << 30)
        return (12 * (1 << 24) - 9 * b - 6 * c) * ddd + (-18 * (1 << 24) + 12 * b + 6 * c) * dd +
               (6 * (1 << 24) - 2 * b) * (1LL << 30);
    return (-b - 6 * c) * ddd + (6 * b + 30 * c) * dd + (-12 * b - 48 * c) * d +
           (8 * b + 24 * c) * (1LL << 30);
}

}  // namespace

// The steps are the scaler's: the raw filter, the near-zero ends cut off
// (keeping the positions increasing), the size rounded up to the alignment
// with the added taps zero, the taps past either edge folded onto the edge
// sample, and each output's taps normalized to `one` with the rounding
// error carried from tap to tap.
ScaleFilter bicubic_filter(int src, int dst, int step, int align, int one, int src_pos,
                           int dst_pos) {
    const std::int64_t fone = 1LL << (54 - std::min(log2_floor(unsigned(src / dst)), 8));
    std::vector<std::int32_t> pos(dst);
    std::vector<std::int64_t> raw;
    int size;
    if (std::abs(step - 0x10000) < 10 && src_pos == dst_pos) {
        size = 1;
        raw.assign(std::size_t(dst), fone);
        for (int i = 0; i < dst; ++i) pos[i] = i;
    } else {
        size = step <= 1 << 16 ? 1 + 4 : 1 + (4 * src + dst - 1) / dst;
        size = std::max(std::min(size, src - 2), 1);
        raw.assign(std::size_t(dst) * size, 0);
        std::int64_t at = ((dst_pos * std::int64_t(step)) >> 7) - ((src_pos * 0x10000LL) >> 7);
        for (int i = 0; i < dst; ++i) {
            int xx = int((at - (size - 2) * (1LL << 16)) / (1 << 17));
            pos[i] = xx;
            for (int j = 0; j < size; ++j) {
                std::int64_t d = std::llabs(std::int64_t(xx) * (1 << 17) - at) << 13;
                if (step > 1 << 16) d = d * dst / src;
                raw[std::size_t(i) * size + j] = cubic(d) / ((1LL << 54) / fone);
                ++xx;
            }
            at += 2LL * step;
        }
    }

    int min_size = 0;
    const double cut = 0.002 * double(fone);
    for (int i = dst - 1; i >= 0; --i) {
        std::int64_t* f = raw.data() + std::size_t(i) * size;
        int kept = size;
        std::int64_t cut_off = 0;
        for (int j = 0; j < size; ++j) {
            cut_off += std::llabs(f[0]);
            if (double(cut_off) > cut) break;
            if (i < dst - 1 && pos[i] >= pos[i + 1]) break;
            for (int k = 1; k < size; ++k) f[k - 1] = f[k];
            f[size - 1] = 0;
            ++pos[i];
        }
        cut_off = 0;
        for (int j = size - 1; j > 0; --j) {
            cut_off += std::llabs(f[j]);
            if (double(cut_off) > cut) break;
            --kept;
        }
        min_size = std::max(min_size, kept);
    }
    // An unscaled vertical filter keeps one tap (the scaler's x86 setup).
    if (min_size == 1 && align == 2) align = 1;
    const int taps = (min_size + align - 1) & ~(align - 1);
    if (taps >= 256) return {};
    std::vector<std::int64_t> filter(std::size_t(dst) * taps, 0);
    for (int i = 0; i < dst; ++i)
        for (int j = 0; j < std::min(taps, min_size); ++j)
            filter[std::size_t(i) * taps + j] = raw[std::size_t(i) * size + j];

    for (int i = 0; i < dst; ++i) {
        std::int64_t* f = filter.data() + std::size_t(i) * taps;
        if (pos[i] < 0) {
            for (int j = 1; j < taps; ++j) {
                const int left = std::max(j + pos[i], 0);
                f[left] += f[j];
                f[j] = 0;
            }
            pos[i] = 0;
        }
        if (pos[i] + taps > src) {
            const int shift = pos[i] + std::min(taps - src, 0);
            std::int64_t acc = 0;
            for (int j = taps - 1; j >= 0; --j)
                if (pos[i] + j >= src) {
                    acc += f[j];
                    f[j] = 0;
                }
            for (int j = taps - 1; j >= 0; --j) f[j] = j < shift ? 0 : f[j - shift];
            pos[i] -= shift;
            f[src - 1 - pos[i]] += acc;
        }
        if (pos[i] < 0 || pos[i] >= src) return {};
    }

    ScaleFilter out;
    out.taps = taps;
    out.pos = std::move(pos);
    out.coeff.assign(std::size_t(dst) * taps, 0);
    for (int i = 0; i < dst; ++i) {
        const std::int64_t* f = filter.data() + std::size_t(i) * taps;
        std::int64_t sum = 0;
        for (int j = 0; j < taps; ++j) sum += f[j];
        sum = (sum + one / 2) / one;
        if (!sum) sum = 1;
        std::int64_t error = 0;
        for (int j = 0; j < taps; ++j) {
            const std::int64_t v = f[j] + error;
            const std::int64_t c = rounded_div(v, sum);
            out.coeff[std::size_t(i) * taps + j] = std::int16_t(c);
            error = v - c * sum;
        }
    }
    return out;
}

namespace {

std::int32_t round_to_16(std::int64_t f) {
    const std::int64_t r = (f + (1 << 15)) >> 16;
    if (r < -0x7fff) return -0x8000;
    if (r > 0x7fff) return 0x7fff;
    return std::int32_t(r);
}

}  // namespace

RgbMatrix rgb_matrix(const int inverse[4], bool full_range) {
    std::int64_t crv = inverse[0], cbu = inverse[1], cgu = -inverse[2], cgv = -inverse[3];
    std::int64_t cy = 1 << 16, oy = 0;
    if (!full_range) {
        cy = cy * 255 / 219;
        oy = 16 << 16;
    } else {
        crv = crv * 224 / 255;
        cbu = cbu * 224 / 255;
        cgu = cgu * 224 / 255;
        cgv = cgv * 224 / 255;
    }
    // Contrast and saturation 1 << 16 leave these as they are: cy * c >> 16,
    // crv * c * s >> 32.
    return RgbMatrix{round_to_16(oy * (1 << 9)),   round_to_16(cy * (1 << 13)),
                     round_to_16(crv * (1 << 13)), round_to_16(cgv * (1 << 13)),
                     round_to_16(cgu * (1 << 13)), round_to_16(cbu * (1 << 13))};
}

namespace {

int scaler_step(int src, int dst) { return int(((std::int64_t(src) << 16) + (dst >> 1)) / dst); }

// Whether a plane's filter leaves every sample as it is.
bool identity(const ScaleFilter& f, int one) {
    if (f.taps == 0) return false;
    for (std::size_t i = 0; i < f.pos.size(); ++i) {
        int hits = 0;
        for (int j = 0; j < f.taps; ++j) {
            const std::int16_t c = f.coeff[i * f.taps + j];
            if (c == 0) continue;
            if (c != one || f.pos[i] + j != int(i)) return false;
            ++hits;
        }
        if (hits != 1) return false;
    }
    return true;
}

// The filter's windows moved inside the source where they reach past its
// end with zero taps only, so that no row reads past its samples; false
// when a window cannot be moved without losing a tap.
bool fit_inside(ScaleFilter& f, int src) {
    const int taps = std::min(f.taps, src);
    std::vector<std::int16_t> coeff(f.pos.size() * taps, 0);
    for (std::size_t i = 0; i < f.pos.size(); ++i) {
        const int at = std::min(f.pos[i], src - taps);
        for (int j = 0; j < f.taps; ++j) {
            const std::int16_t c = f.coeff[i * f.taps + j];
            if (c == 0) continue;
            const int k = f.pos[i] + j - at;
            if (k < 0 || k >= taps) return false;
            coeff[i * taps + k] = c;
        }
        f.pos[i] = at;
    }
    f.taps = taps;
    f.coeff = std::move(coeff);
    return true;
}

// The longest run over which the filter repeats with `period`.
void find_span(const ScaleFilter& f, int period, int& begin, int& end) {
    const int n = int(f.pos.size());
    begin = end = 0;
    int run_begin = 0;
    auto same = [&](int x) {
        return f.pos[x] == f.pos[x - period] + 1 &&
               std::equal(f.coeff.begin() + std::ptrdiff_t(x) * f.taps,
                          f.coeff.begin() + std::ptrdiff_t(x + 1) * f.taps,
                          f.coeff.begin() + std::ptrdiff_t(x - period) * f.taps);
    };
    for (int x = period; x <= n; ++x) {
        if (x == n || !same(x)) {
            if (x - run_begin > end - begin) {
                begin = run_begin;
                end = x;
            }
            run_begin = x - period + 1;
        }
    }
    end = begin + (end - begin) / period * period;
}

RowFilter row_filter(const ScaleFilter& f, int samples) {
    RowFilter r;
    r.outputs = int(f.pos.size());
    r.samples = samples;
    r.taps = f.taps;
    r.pos = f.pos.data();
    r.coeff = f.coeff.data();
    for (int period : {1, 2}) {
        int begin, end;
        find_span(f, period, begin, end);
        if (end - begin < 4 * period || end - begin <= r.span_end - r.span_begin) continue;
        int used = 0;
        for (int p = 0; p < period; ++p)
            for (int j = 0; j < f.taps; ++j)
                if (f.coeff[std::size_t(begin + p) * f.taps + j]) used = std::max(used, j + 1);
        if (used > 8) continue;
        r.period = period;
        r.span_begin = begin;
        r.span_end = end;
        r.phase_taps = used;
        for (int p = 0; p < period; ++p) {
            r.phase_pos[p] = f.pos[std::size_t(begin + p)];
            for (int j = 0; j < used; ++j)
                r.phase_coeff[p][j] = f.coeff[std::size_t(begin + p) * f.taps + j];
        }
    }
    return r;
}

}  // namespace

ExactRgb::ExactRgb(int width, int height, int chroma_shift_x, int chroma_shift_y,
                   const int inverse[4], bool full_range, const RgbRows& rows)
    : width_(width), height_(height), chroma_width_(-((-width) >> chroma_shift_x)),
      chroma_height_(-((-height) >> chroma_shift_y)), rows_(rows) {
    if (width < 1 || height < 1) return;
    // Chroma is taken as centred between its luma samples, both ways.
    const int centre = 128;
    if (!identity(
            bicubic_filter(width, width, scaler_step(width, width), 4, 1 << 14, centre, centre),
            1 << 14) ||
        !identity(
            bicubic_filter(height, height, scaler_step(height, height), 2, 1 << 12, centre, centre),
            1 << 12))
        return;
    across_ = bicubic_filter(chroma_width_, width, scaler_step(chroma_width_, width), 4, 1 << 14,
                             centre, centre);
    if (across_.taps == 0 || !fit_inside(across_, chroma_width_)) return;
    across_row_ = row_filter(across_, chroma_width_);

    const ScaleFilter down = bicubic_filter(
        chroma_height_, height, scaler_step(chroma_height_, height), 2, 1 << 12, centre, centre);
    if (down.taps == 0) return;
    down_.resize(std::size_t(height));
    int reach = 1;
    for (int y = 0; y < height; ++y) {
        const std::int16_t* c = down.coeff.data() + std::size_t(y) * down.taps;
        const int first = down.pos[std::size_t(y)];
        RowTaps& t = down_[std::size_t(y)];
        t.first = first;
        t.count = 0;
        // One or two taps that sum to one: the scaler's two-row shortcut,
        // which takes the nearer row or the mean of both.
        if (down.taps == 1 ||
            (down.taps == 2 && std::uint16_t(c[0]) + std::uint16_t(c[1]) == 4096 &&
             std::uint16_t(c[1]) <= 4096)) {
            if (down.taps == 1 || c[1] < 2048) {
                t.count = 1;
                t.coeff[0] = 4096;
            } else {
                t.count = 2;
                t.coeff[0] = t.coeff[1] = 2048;
            }
        } else {
            int last = -1;
            for (int j = 0; j < down.taps; ++j)
                if (c[j]) last = j;
            if (last >= 8) return;
            t.count = last + 1;
            std::copy(c, c + t.count, t.coeff);
        }
        if (first + t.count > chroma_height_) {
            for (int j = chroma_height_ - first; j < t.count; ++j)
                if (t.coeff[j]) return;
            t.count = chroma_height_ - first;
        }
        if (y > 0 && first < down_[std::size_t(y) - 1].first) return;
        reach = std::max(reach, t.count);
    }
    // Rows a little behind the latest are still wanted by the next outputs.
    ring_ = reach + 1;
    filtered_.assign(std::size_t(2) * ring_ * width, 0);
    held_.assign(std::size_t(2) * ring_, -1);
    matrix_ = rgb_matrix(inverse, full_range);
    ok_ = true;
}

const std::int16_t* ExactRgb::chroma_row(int plane, int row) {
    const int slot = plane * ring_ + row % ring_;
    std::int16_t* out = filtered_.data() + std::size_t(slot) * width_;
    if (held_[std::size_t(slot)] != row) {
        rows_.filter(planes_[1 + plane] + std::ptrdiff_t(row) * strides_[1 + plane], across_row_,
                     out);
        held_[std::size_t(slot)] = row;
    }
    return out;
}

void ExactRgb::convert(const std::uint8_t* const planes[3], const int strides[3],
                       std::uint32_t* out, std::ptrdiff_t out_stride) {
    planes_ = planes;
    strides_ = strides;
    std::fill(held_.begin(), held_.end(), -1);
    const std::int16_t* u[8];
    const std::int16_t* v[8];
    for (int y = 0; y < height_; ++y) {
        const RowTaps& t = down_[std::size_t(y)];
        for (int j = 0; j < t.count; ++j) {
            u[j] = chroma_row(0, t.first + j);
            v[j] = chroma_row(1, t.first + j);
        }
        const ChromaTaps chroma{t.count, u, v, t.coeff};
        rows_.words(planes[0] + std::ptrdiff_t(y) * strides[0], chroma, std::size_t(width_),
                    matrix_, out + std::ptrdiff_t(y) * out_stride);
    }
    planes_ = nullptr;
    strides_ = nullptr;
}

}  // namespace host
