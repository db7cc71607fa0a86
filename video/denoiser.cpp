#include "video/denoiser.h"

#include <cstdlib>
#include <cstring>

#include "plugin/denoise_state.h"

void denoise_init(int, int, std::uint8_t) {}
void denoise_release() {}

std::int32_t median_bound(std::int32_t strength) { return 2 * (strength / 5 + 5); }

void median_c(const std::uint8_t* yp, std::uint8_t* yc, const std::uint8_t* yn,
              const std::int16_t* up, std::int16_t* uc, const std::int16_t* un,
              const std::int16_t* vp, std::int16_t* vc, const std::int16_t* vn, std::size_t n,
              std::int32_t bound) {
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t Yp = yp[i], Yc = yc[i], Yn = yn[i];
        const std::int32_t Up = up[i], Uc = uc[i], Un = un[i];
        const std::int32_t Vp = vp[i], Vc = vc[i], Vn = vn[i];
        const std::int32_t d = std::abs(Yp - Yc) + std::abs(Up - Uc) + std::abs(Vp - Vc) +
                               std::abs(Yc - Yn) + std::abs(Uc - Un) + std::abs(Vc - Vn);
        if (d >= bound) continue;
        // 0 current, 1 previous, 2 next.
        int from;
        if (Yp < Yc)
            from = Yc < Yn ? 0 : (Yp <= Yn ? 2 : 1);
        else
            from = Yc > Yn ? 0 : (Yp >= Yn ? 2 : 1);
        if (from == 1) {
            yc[i] = std::uint8_t(Yp), uc[i] = std::int16_t(Up), vc[i] = std::int16_t(Vp);
        } else if (from == 2) {
            yc[i] = std::uint8_t(Yn), uc[i] = std::int16_t(Un), vc[i] = std::int16_t(Vn);
        }
    }
}

MedianFunction median_for(CpuLevel level) {
    switch (level) {
        case CpuLevel::avx2: return median_avx2;
        case CpuLevel::sse2: return median_sse2;
        default: return median_c;
    }
}

void temporal_median(const std::uint8_t* yp, std::uint8_t* yc, const std::uint8_t* yn,
                     const std::int16_t* up, std::int16_t* uc, const std::int16_t* un,
                     const std::int16_t* vp, std::int16_t* vc, const std::int16_t* vn, int width,
                     int height, std::int32_t strength) {
    if (width < 1 || height < 1) return;
    median_for(selected_cpu_level())(yp, yc, yn, up, uc, un, vp, vc, vn,
                                     std::size_t(width) * std::size_t(height),
                                     median_bound(strength));
}

void denoise_frame(DenoiseState& s) { denoise_rows(s, 0, s.height); }

void denoise_rows(DenoiseState& s, int row_begin, int row_end) {
    const PlaneSet& cur = s.cur.whole;
    for (int i = row_begin; i < row_end; ++i)
        std::memcpy(s.work.Y + std::size_t(i) * s.width,
                    cur.Y + std::size_t(i + BORDER) * s.padded_width + BORDER, std::size_t(s.width));
    const std::size_t first = std::size_t(row_begin) * std::size_t(s.width);
    const std::size_t n = std::size_t(row_end - row_begin) * std::size_t(s.width);
    std::memcpy(s.work.U + first, cur.U + first, n * sizeof(std::int16_t));
    std::memcpy(s.work.V + first, cur.V + first, n * sizeof(std::int16_t));
    temporal_median(s.comp_prev.Y + first, s.work.Y + first, s.comp_next.Y + first,
                    s.comp_prev.U + first, s.work.U + first, s.comp_next.U + first,
                    s.comp_prev.V + first, s.work.V + first, s.comp_next.V + first, s.width,
                    row_end - row_begin, s.denoise_strength);
}
