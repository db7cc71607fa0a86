#include "motion/predictive/candidates.h"

#include <algorithm>
#include <cstddef>

int grid_candidates(MotionVector* dst, const MotionVector& centre, int reach, int step) {
    int n = 0;
    for (int v = -reach; v <= reach; v += step)
        for (int h = -reach; h <= reach; h += step) {
            if (v == 0 && h == 0) continue;
            dst[n].dx = centre.dx + h;
            dst[n].dy = centre.dy + v;
            ++n;
        }
    return n;
}

int unit_step_candidates(MotionVector* dst, const MotionVector& source) {
    int n = 0;
    for (int v = -1; v <= 1; ++v)
        for (int h = -1; h <= 1; ++h) {
            MotionVector& c = dst[n++];
            c = source;
            c.dx = std::clamp(source.dx + h, -32, 32);
            c.dy = std::clamp(source.dy + v, -32, 32);
        }
    return n;
}

int half_sample_candidates(MotionVector* dst, const MotionVector& source) {
    for (int i = 0; i < 8; ++i) {
        MotionVector& c = dst[i];
        c = source;
        c.dx = source.dx + half_steps[i].dx;
        c.dy = source.dy + half_steps[i].dy;
        c.kind = half_steps[i].kind;
    }
    return 8;
}

int neighbourhood_candidates(MotionVector* dst, int a, int b, int idx, const MotionVector* field,
                             const MotionVector* last_field, const MotionVector* coarse_field,
                             std::uint32_t& random_state) {
    int n = 0;
    dst[n++] = zero_vector();
    const int column = idx % a;
    const int count = a * b;
    // The outer columns never predict: their neighbourhoods are incomplete.
    for (int row = -1; row <= 1; ++row)
        for (int o = -1; o <= 1; ++o) {
            const int c = column + o;
            const int j = idx + row * a + o;
            if (c < 1 || c > a - 2 || j < 0 || j >= count) continue;
            dst[n++] = last_field[j];
            dst[n++] = coarse_field[j];
            if (j < idx) dst[n++] = field[j];
        }
    while (n < 15) {
        MotionVector& c = dst[n++];
        c = zero_vector();
        c.dx = random_draw(random_state) % 15 - 7;
        c.dy = random_draw(random_state) % 15 - 7;
    }
    return n;
}

namespace {
int append_seed(MotionVector* dst, const MotionVector& record) {
    if (!record.split) {
        dst[0] = record;
        return 1;
    }
    for (int q = 0; q < 4; ++q) dst[q] = *record.sub[q];
    return 4;
}
}  // namespace

int quarter_seed_candidates(MotionVector* dst, int a, int idx, const MotionVector* field,
                            const MotionVector* last_field) {
    int n = 0;
    dst[n++] = field[idx];
    if (idx > a) n += append_seed(dst + n, field[idx - a]);
    if (idx > 0) n += append_seed(dst + n, field[idx - 1]);
    n += append_seed(dst + n, last_field[idx]);
    return n;
}

void subsample_plane(const std::uint8_t* src, std::uint8_t* dst, int w, int h, int f) {
    int s = 0;
    while ((f >> (s + 1)) > 0) ++s;
    const int dw = w >> s, dh = h >> s;
    for (int i = 0; i < dh; ++i) {
        const std::uint8_t* row = src + (std::size_t(i) << s) * std::size_t(w);
        std::uint8_t* out = dst + std::size_t(i) * std::size_t(dw);
        for (int k = 0; k < dw; ++k) out[k] = row[std::size_t(k) << s];
    }
}
