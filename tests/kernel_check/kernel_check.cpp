// SPDX-License-Identifier: GPL-2.0-or-later
// One check over every entry of every kernel table: at each CPU level this
// machine has, each entry is called on randomized inputs, extreme inputs
// (all 0 against all 255, alternating extremes) and edge sizes, strides and
// offsets, and must give what the C entry gives, bit for bit. With --bench
// it then prints each entry's time per call at every level.
//
//   velvane_kernel_check [--seed N] [--bench] [--filter TEXT]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/cpu.h"
#include "common/planes.h"
#include "motion/exhaustive/exhaustive.h"
#include "motion/exhaustive/search.h"
#include "motion/sad.h"
#include "motion/motion_vector.h"
#include "motion/predictive/fast_search.h"
#include "motion/predictive/packed_sad.h"
#include "motion/predictive/predictive_estimator.h"
#include "video/video_kernels.h"

namespace {

std::mt19937 rng;
int failures = 0;

// What one case looks like: pattern 0 random, 1 all 0 against all 255,
// 2 alternating extremes, 3 small differences around mid-grey.
std::uint8_t sample(int pattern, bool second, std::size_t i) {
    switch (pattern) {
    case 1: return second ? 255 : 0;
    case 2: return ((i + (second ? 1 : 0)) & 1) ? 255 : 0;
    case 3: return std::uint8_t(128 + int(rng() % 5) - 2);
    default: return std::uint8_t(rng());
    }
}
std::vector<std::uint8_t> bytes(std::size_t n, int pattern, bool second) {
    std::vector<std::uint8_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = sample(pattern, second, i);
    return v;
}
std::vector<std::int16_t> chroma(std::size_t n, int pattern, bool second) {
    std::vector<std::int16_t> v(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t s = sample(pattern, second, i);
        v[i] = std::int16_t(pattern == 0 ? int(rng() % 4001) - 2000 : (s - 128) * 2);
    }
    return v;
}

bool report(const char* entry, CpuLevel level, const std::string& what) {
    static const char* names[] = {"", "scalar", "sse2", "avx2"};
    std::printf("FAIL %s at %s: %s\n", entry, names[int(level)], what.c_str());
    ++failures;
    return false;
}

// Offsets into a buffer that make each call unaligned in another way, and
// odd strides.
constexpr int offsets[] = {0, 1, 3, 7, 15};
constexpr std::ptrdiff_t strides[] = {16, 17, 33, 64, 100, 131};

// --- Block differences -------------------------------------------------------

bool check_sad(CpuLevel level, int n) {
    const SadKernels c = sad_kernels(CpuLevel::scalar), k = sad_kernels(level);
    const SadFunction ref = n == 16 ? c.sad_16x16 : c.sad_8x8;
    const SadFunction got = n == 16 ? k.sad_16x16 : k.sad_8x8;
    for (int pattern = 0; pattern < 4; ++pattern)
        for (std::ptrdiff_t stride : strides)
            for (int off : offsets) {
                const std::size_t size = std::size_t(stride) * 16 + 32;
                const auto a = bytes(size, pattern, false), b = bytes(size, pattern, true);
                const std::int32_t want = ref(a.data() + off, b.data() + off, stride);
                const std::int32_t have = got(a.data() + off, b.data() + off, stride);
                if (want != have)
                    return report(n == 16 ? "sad_16x16" : "sad_8x8", level,
                                  std::to_string(have) + " for " + std::to_string(want));
            }
    return true;
}

// --- Packed block differences ------------------------------------------------

PackedKernels packed_of(CpuLevel level) { return predictive_kernels(level).packed; }

bool check_packed_sad(CpuLevel level, int n) {
    const char* name = n == 16 ? "packed sad_16x16" : "packed sad_8x8";
    const PackedKernels c = packed_of(CpuLevel::scalar), k = packed_of(level);
    for (int pattern = 0; pattern < 4; ++pattern)
        for (std::ptrdiff_t stride : strides)
            for (int off : offsets) {
                const auto cur = bytes(std::size_t(stride) * 16 + 32, pattern, false);
                const auto ref = bytes(std::size_t(stride) * 16 + 32, pattern, true);
                alignas(32) std::uint8_t packed[256];
                pack_block(cur.data() + off, stride, n, packed);
                const BoundedSad want_f = n == 16 ? c.sad_16x16 : c.sad_8x8;
                const BoundedSad got_f = n == 16 ? k.sad_16x16 : k.sad_8x8;
                const std::int32_t exact = want_f(packed, ref.data() + off, stride, INT32_MAX);
                // A bound may stop the sum early, never below the bound.
                for (std::int32_t bound : {INT32_MAX, exact + 1, exact, exact / 2, 0}) {
                    const std::int32_t v = got_f(packed, ref.data() + off, stride, bound);
                    if (exact < bound ? v != exact : (v < bound || v > exact))
                        return report(name, level,
                                      std::to_string(v) + " for " + std::to_string(exact) +
                                          " under bound " + std::to_string(bound));
                }
            }
    return true;
}

// Eight candidates of one packed block, at random displacements of a
// reference window.
struct EightCandidates {
    std::vector<std::uint8_t> cur, ref;
    std::ptrdiff_t stride;
    alignas(32) std::uint8_t packed[256];
    const std::uint8_t* cand[8];
    const std::uint8_t* centre;
    EightCandidates(int pattern, std::ptrdiff_t s) : stride(s) {
        cur = bytes(std::size_t(stride) * 16, pattern, false);
        ref = bytes(std::size_t(stride) * 64, pattern, true);
        pack_block(cur.data(), stride, 16, packed);
        centre = ref.data() + 24 * stride + 24;
        for (int i = 0; i < 8; ++i)
            cand[i] = ref.data() + (rng() % 40) * stride + rng() % std::size_t(stride - 16);
    }
};

constexpr std::ptrdiff_t wide_strides[] = {64, 67, 100, 131};

bool check_top(CpuLevel level, bool eight_rows) {
    const char* name = eight_rows ? "packed top8_16x16_x8" : "packed top4_16x16_x8";
    const PackedKernels c = packed_of(CpuLevel::scalar), k = packed_of(level);
    const TopRowsSad want_f = eight_rows ? c.top8_16x16_x8 : c.top4_16x16_x8;
    const TopRowsSad got_f = eight_rows ? k.top8_16x16_x8 : k.top4_16x16_x8;
    for (int pattern = 0; pattern < 4; ++pattern)
        for (std::ptrdiff_t stride : wide_strides) {
            EightCandidates e(pattern, stride);
            std::int32_t want[8], have[8];
            want_f(e.packed, e.cand, stride, INT32_MAX, want);
            for (std::int32_t minimum : {INT32_MAX, want[3], want[0] + 1, 0}) {
                const unsigned wm = want_f(e.packed, e.cand, stride, minimum, want);
                const unsigned hm = got_f(e.packed, e.cand, stride, minimum, have);
                if (wm != hm || std::memcmp(want, have, sizeof want) != 0)
                    return report(name, level,
                                  "mask or sums differ, minimum " + std::to_string(minimum));
            }
        }
    return true;
}

bool check_rows(CpuLevel level, bool bottom) {
    const char* name = bottom ? "packed bottom_16x16" : "packed middle_16x16";
    const PackedKernels c = packed_of(CpuLevel::scalar), k = packed_of(level);
    for (int pattern = 0; pattern < 4; ++pattern)
        for (std::ptrdiff_t stride : wide_strides) {
            EightCandidates e(pattern, stride);
            for (const std::uint8_t* r : e.cand) {
                const std::int32_t want = (bottom ? c.bottom_16x16 : c.middle_16x16)(e.packed, r,
                                                                                     stride);
                const std::int32_t have = (bottom ? k.bottom_16x16 : k.middle_16x16)(e.packed, r,
                                                                                     stride);
                if (want != have)
                    return report(name, level,
                                  std::to_string(have) + " for " + std::to_string(want));
            }
        }
    return true;
}

bool check_ring(CpuLevel level) {
    const PackedKernels c = packed_of(CpuLevel::scalar), k = packed_of(level);
    for (int pattern = 0; pattern < 4; ++pattern)
        for (std::ptrdiff_t stride : wide_strides)
            for (int step : {1, 2, 4, 8}) {
                EightCandidates e(pattern, stride);
                std::int32_t want[8], have[8];
                for (std::int32_t minimum : {INT32_MAX, 20000, 0}) {
                    const unsigned wm = c.ring8_16x16(step, e.packed, e.centre, stride, minimum,
                                                      want);
                    const unsigned hm = k.ring8_16x16(step, e.packed, e.centre, stride, minimum,
                                                      have);
                    if (wm != hm || std::memcmp(want, have, sizeof want) != 0)
                        return report("packed ring8_16x16", level,
                                      "step " + std::to_string(step) + " differs");
                }
            }
    return true;
}

// --- Searches ----------------------------------------------------------------

// Bordered luma planes of a w x h picture, as the frame store holds them.
struct Picture {
    int w, h;
    std::ptrdiff_t stride;
    std::vector<std::uint8_t> cur, ref[4];
    Picture(int width, int height, int pattern) : w(width), h(height), stride(width + 2 * BORDER) {
        const std::size_t size = std::size_t(stride) * std::size_t(height + 2 * BORDER);
        cur = bytes(size, pattern, false);
        for (auto& r : ref) r = bytes(size, pattern, true);
        // A moved copy of the current picture in the whole-sample reference,
        // so that the searches find real minima and split blocks.
        if (pattern == 0)
            for (std::size_t i = 0; i + 3 * stride + 2 < size; ++i)
                ref[0][i + 3 * stride + 2] = std::uint8_t(cur[i] + rng() % 3);
    }
    const std::uint8_t* origin(const std::vector<std::uint8_t>& p) const {
        return p.data() + BORDER * stride + BORDER;
    }
};

bool same(const exhaustive::Candidate& a, const exhaustive::Candidate& b) {
    return a.dx == b.dx && a.dy == b.dy && a.kind == b.kind && a.error == b.error;
}

bool check_exhaustive(CpuLevel level, bool quarters) {
    const char* name = quarters ? "exhaustive quarter" : "exhaustive block";
    const exhaustive::Searches c = exhaustive::searches(CpuLevel::scalar);
    const exhaustive::Searches k = exhaustive::searches(level);
    auto scratch_c = std::make_unique<exhaustive::Scratch>();
    auto scratch_k = std::make_unique<exhaustive::Scratch>();
    for (int pattern = 0; pattern < 4; ++pattern)
        for (int kinds : {1, 4}) {
            const Picture p(pattern == 0 ? 100 : 48, pattern == 0 ? 72 : 32, pattern);
            const exhaustive::Frame f{
                p.origin(p.cur),
                {p.origin(p.ref[0]), p.origin(p.ref[1]), p.origin(p.ref[2]), p.origin(p.ref[3])},
                p.stride,
                kinds,
                p.w};
            *scratch_c = {};
            *scratch_k = {};
            for (int y = 0; y < p.h; y += 16)
                for (int x = 0; x < p.w; x += 16) {
                    const exhaustive::Candidate hints[2] = {{2, 3, 0, 0}, {-5, 1, kinds - 1, 0}};
                    if (!quarters) {
                        exhaustive::BlockResult want{}, have{};
                        c.block(f, *scratch_c, x, y, hints, 2, want);
                        k.block(f, *scratch_k, x, y, hints, 2, have);
                        // A level may find the quarters on the way; they are
                        // then what the C quarter search gives, seeded with the
                        // block's result as the estimator seeds it.
                        bool ok = same(want.block, have.block);
                        for (int q = 0; ok && have.has_quarters && q < 4; ++q)
                            ok = same(c.quarter(f, *scratch_c, x, y, q, want.block),
                                      have.quarter[q]);
                        if (!ok)
                            return report(
                                name, level,
                                "block (" + std::to_string(x) + ", " + std::to_string(y) + ")");
                    } else {
                        for (int q = 0; q < 4; ++q) {
                            const auto want = c.quarter(f, *scratch_c, x, y, q, hints[q & 1]);
                            const auto have = k.quarter(f, *scratch_k, x, y, q, hints[q & 1]);
                            if (!same(want, have))
                                return report(name, level, "quarter " + std::to_string(q));
                        }
                    }
                }
        }
    return true;
}

bool same_fields(const MotionVector* a, const MotionVector* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        if (a[i].dx != b[i].dx || a[i].dy != b[i].dy || a[i].kind != b[i].kind ||
            a[i].error != b[i].error || a[i].split != b[i].split)
            return false;
        for (int q = 0; a[i].split && q < 4; ++q) {
            const MotionVector *x = a[i].sub[q], *y = b[i].sub[q];
            if (!x || !y || x->dx != y->dx || x->dy != y->dy || x->kind != y->kind ||
                x->error != y->error)
                return false;
        }
    }
    return true;
}

// Whole fields of the exhaustive search, where the window sums roll down the
// strips and the neighbours' vectors seed the blocks.
bool check_exhaustive_field(CpuLevel level) {
    for (bool half : {false, true})
        for (int pattern : {0, 3}) {
            const int w = 200, h = 88;
            const std::size_t blocks = std::size_t((w + 15) / 16) * std::size_t((h + 15) / 16);
            const Picture p(w, h, pattern);
            const std::uint8_t* refs[4] = {p.ref[0].data(), p.ref[1].data(), p.ref[2].data(),
                                           p.ref[3].data()};
            MotionVector* fc = create_field(blocks);
            MotionVector* fk = create_field(blocks);
            exhaustive_estimate_at(CpuLevel::scalar, p.cur.data(), refs, w, h, fc, half);
            exhaustive_estimate_at(level, p.cur.data(), refs, w, h, fk, half);
            const bool ok = same_fields(fc, fk, blocks);
            release_field(fc, blocks);
            release_field(fk, blocks);
            if (!ok)
                return report("exhaustive field", level,
                              "pattern " + std::to_string(pattern) + (half ? ", half-sample" : ""));
        }
    return true;
}

// The fast search through the estimator that runs it, three calls in a row
// so that the history of earlier calls takes part.
bool check_fast_search(CpuLevel level) {
    for (int quality : {100, 45, 0})
        for (bool half : {false, true})
            for (int pattern : {0, 3}) {
                const int w = 88, h = 56;
                const std::size_t blocks = std::size_t((w + 15) / 16) * std::size_t((h + 15) / 16);
                PredictiveEstimator ec, ek;
                if (!ec.init(w, h, SearchPath::fast,
                             predictive_kernels(CpuLevel::scalar).fast_search) ||
                    !ek.init(w, h, SearchPath::fast, predictive_kernels(level).fast_search))
                    return report("fast search", level, "no memory");
                MotionVector* fc = create_field(blocks);
                MotionVector* fk = create_field(blocks);
                bool ok = true;
                for (int call = 0; ok && call < 3; ++call) {
                    const Picture p(w, h, pattern);
                    const std::uint8_t* refs[4] = {p.ref[0].data(), p.ref[1].data(),
                                                   p.ref[2].data(), p.ref[3].data()};
                    ec.estimate(p.cur.data(), refs, w, h, fc, std::uint8_t(quality), half);
                    ek.estimate(p.cur.data(), refs, w, h, fk, std::uint8_t(quality), half);
                    ok = same_fields(fc, fk, blocks);
                }
                release_field(fc, blocks);
                release_field(fk, blocks);
                if (!ok)
                    return report("fast search", level,
                                  "fields differ at quality " + std::to_string(quality) +
                                      (half ? ", half-sample" : ""));
            }
    return true;
}

// --- Video kernels -----------------------------------------------------------

// Row lengths around every vector width, and a long one.
constexpr int lengths[] = {1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100, 719};

bool check_convert_row(CpuLevel level) {
    const VideoKernels c = video_kernels(CpuLevel::scalar), k = video_kernels(level);
    for (int pattern = 0; pattern < 4; ++pattern)
        for (int n : lengths)
            for (int off : {0, 1, 3}) {
                std::vector<std::uint32_t> px(std::size_t(n + off));
                for (auto& p : px)
                    p = std::uint32_t(sample(pattern, false, 0)) << 16 |
                        std::uint32_t(sample(pattern, true, 1)) << 8 | sample(pattern, false, 2) |
                        std::uint32_t(rng()) << 24;
                std::vector<std::uint8_t> yc(std::size_t(n) + 64, 0x5a), yk(yc);
                std::vector<std::int16_t> uc(std::size_t(n) + 64, 0x5a5a), uk(uc), vc(uc), vk(uc);
                c.convert_row(px.data() + off, yc.data(), uc.data(), vc.data(), n);
                k.convert_row(px.data() + off, yk.data(), uk.data(), vk.data(), n);
                // The guard past n must stay as well.
                if (yc != yk || uc != uk || vc != vk)
                    return report("convert_row", level, "n " + std::to_string(n));
            }
    return true;
}

template <class T>
bool check_half(CpuLevel level, bool four_tap) {
    const char* name = sizeof(T) == 1 ? (four_tap ? "half8 four_tap" : "half8 average")
                                      : (four_tap ? "half16 four_tap" : "half16 average");
    auto table = [](CpuLevel l) {
        const VideoKernels v = video_kernels(l);
        if constexpr (sizeof(T) == 1)
            return v.half8;
        else
            return v.half16;
    };
    const HalfKernels<T> c = table(CpuLevel::scalar), k = table(level);
    auto input = [&](int n, int pattern, bool second) {
        std::vector<T> v(std::size_t(n) + 64);
        if constexpr (sizeof(T) == 1) {
            v.assign(std::size_t(n) + 64, 0);
            const auto b = bytes(v.size(), pattern, second);
            std::copy(b.begin(), b.end(), v.begin());
        } else {
            v = chroma(v.size(), pattern, second);
        }
        return v;
    };
    for (int pattern = 0; pattern < 4; ++pattern)
        for (int n : lengths) {
            const auto m = input(n, pattern, false), a = input(n, pattern, true);
            const auto b = input(n, pattern, false), p = input(n, pattern, true);
            std::vector<T> oc(std::size_t(n) + 64, T(0x5a)), ok(oc);
            if (four_tap) {
                c.four_tap(oc.data(), m.data(), a.data(), b.data(), p.data(), n);
                k.four_tap(ok.data(), m.data(), a.data(), b.data(), p.data(), n);
            } else {
                c.average(oc.data(), a.data(), b.data(), n);
                k.average(ok.data(), a.data(), b.data(), n);
            }
            if (oc != ok) return report(name, level, "n " + std::to_string(n));
        }
    return true;
}

bool check_median(CpuLevel level) {
    const VideoKernels c = video_kernels(CpuLevel::scalar), k = video_kernels(level);
    for (int pattern = 0; pattern < 4; ++pattern)
        for (int n : lengths)
            for (std::int32_t bound : {0, 10, 50, 1000, INT32_MAX}) {
                const std::size_t sz = std::size_t(n) + 64;
                const auto yp = bytes(sz, pattern, false), yn = bytes(sz, pattern, true);
                const auto up = chroma(sz, pattern, false), un = chroma(sz, pattern, true);
                const auto vp = chroma(sz, pattern, true), vn = chroma(sz, pattern, false);
                auto ycc = bytes(sz, pattern, true);
                auto ucc = chroma(sz, pattern, false), vcc = chroma(sz, pattern, true);
                auto yck = ycc;
                auto uck = ucc, vck = vcc;
                c.median(yp.data(), ycc.data(), yn.data(), up.data(), ucc.data(), un.data(),
                         vp.data(), vcc.data(), vn.data(), std::size_t(n), bound);
                k.median(yp.data(), yck.data(), yn.data(), up.data(), uck.data(), un.data(),
                         vp.data(), vck.data(), vn.data(), std::size_t(n), bound);
                if (ycc != yck || ucc != uck || vcc != vck)
                    return report("median", level,
                                  "n " + std::to_string(n) + ", bound " + std::to_string(bound));
            }
    return true;
}

bool check_view_row(CpuLevel level) {
    const VideoKernels c = video_kernels(CpuLevel::scalar), k = video_kernels(level);
    for (int pattern = 0; pattern < 4; ++pattern)
        for (int n : lengths) {
            const std::size_t sz = std::size_t(n) + 64;
            const auto y = bytes(sz, pattern, false);
            // Chroma over the whole range conversion gives, and past it.
            auto u = chroma(sz, pattern, true), v = chroma(sz, pattern, false);
            std::vector<std::uint32_t> oc(sz, 0xa5a5a5a5u), ok(oc);
            c.view_row(y.data(), u.data(), v.data(), oc.data(), n);
            k.view_row(y.data(), u.data(), v.data(), ok.data(), n);
            if (oc != ok) return report("view_row", level, "n " + std::to_string(n));
        }
    return true;
}

// --- Timing ------------------------------------------------------------------

// Fixed inputs for the timings: a 720-wide picture and its rows.
struct BenchInputs {
    Picture p{720, 64, 0};
    std::vector<std::uint32_t> px = std::vector<std::uint32_t>(720, 0x123456u);
    std::vector<std::uint8_t> y8 = bytes(800, 0, false), y8b = bytes(800, 0, true);
    std::vector<std::int16_t> s16 = chroma(800, 0, false), s16b = chroma(800, 0, true);
    std::vector<std::uint32_t> out32 = std::vector<std::uint32_t>(800);
    alignas(32) std::uint8_t packed[256] = {};
};

struct Entry {
    const char* name;
    bool (*check)(CpuLevel level);
    // One call at level on the fixed inputs.
    void (*call)(CpuLevel level, BenchInputs& in);
};

volatile std::int64_t sink;

const Entry entries[] = {
    {"sad_16x16", [](CpuLevel l) { return check_sad(l, 16); },
     [](CpuLevel l, BenchInputs& in) {
         sink = sad_kernels(l).sad_16x16(in.p.origin(in.p.cur), in.p.origin(in.p.ref[0]),
                                         in.p.stride);
     }},
    {"sad_8x8", [](CpuLevel l) { return check_sad(l, 8); },
     [](CpuLevel l, BenchInputs& in) {
         sink = sad_kernels(l).sad_8x8(in.p.origin(in.p.cur), in.p.origin(in.p.ref[0]),
                                       in.p.stride);
     }},
    {"packed sad_16x16", [](CpuLevel l) { return check_packed_sad(l, 16); },
     [](CpuLevel l, BenchInputs& in) {
         sink = packed_of(l).sad_16x16(in.packed, in.p.origin(in.p.ref[0]), in.p.stride, INT32_MAX);
     }},
    {"packed sad_8x8", [](CpuLevel l) { return check_packed_sad(l, 8); },
     [](CpuLevel l, BenchInputs& in) {
         sink = packed_of(l).sad_8x8(in.packed, in.p.origin(in.p.ref[0]), in.p.stride, INT32_MAX);
     }},
    {"packed top4_16x16_x8", [](CpuLevel l) { return check_top(l, false); },
     [](CpuLevel l, BenchInputs& in) {
         const std::uint8_t* r = in.p.origin(in.p.ref[0]);
         const std::uint8_t* refs[8] = {r, r + 1, r + 2, r + 3, r + 4, r + 5, r + 6, r + 7};
         std::int32_t top[8];
         sink = packed_of(l).top4_16x16_x8(in.packed, refs, in.p.stride, INT32_MAX, top);
     }},
    {"packed top8_16x16_x8", [](CpuLevel l) { return check_top(l, true); },
     [](CpuLevel l, BenchInputs& in) {
         const std::uint8_t* r = in.p.origin(in.p.ref[0]);
         const std::uint8_t* refs[8] = {r, r + 1, r + 2, r + 3, r + 4, r + 5, r + 6, r + 7};
         std::int32_t top[8];
         sink = packed_of(l).top8_16x16_x8(in.packed, refs, in.p.stride, INT32_MAX, top);
     }},
    {"packed middle_16x16", [](CpuLevel l) { return check_rows(l, false); },
     [](CpuLevel l, BenchInputs& in) {
         sink = packed_of(l).middle_16x16(in.packed, in.p.origin(in.p.ref[0]), in.p.stride);
     }},
    {"packed bottom_16x16", [](CpuLevel l) { return check_rows(l, true); },
     [](CpuLevel l, BenchInputs& in) {
         sink = packed_of(l).bottom_16x16(in.packed, in.p.origin(in.p.ref[0]), in.p.stride);
     }},
    {"packed ring8_16x16", check_ring,
     [](CpuLevel l, BenchInputs& in) {
         std::int32_t top[8];
         sink = packed_of(l).ring8_16x16(2, in.packed,
                                         in.p.origin(in.p.ref[0]) + 16 * in.p.stride + 16,
                                         in.p.stride, INT32_MAX, top);
     }},
    {"exhaustive block", [](CpuLevel l) { return check_exhaustive(l, false); },
     [](CpuLevel l, BenchInputs& in) {
         static exhaustive::Scratch scratch;
         scratch = {};
         const exhaustive::Frame f{
             in.p.origin(in.p.cur), {in.p.origin(in.p.ref[0])}, in.p.stride, 1, in.p.w};
         exhaustive::BlockResult out;
         exhaustive::searches(l).block(f, scratch, 320, 16, nullptr, 0, out);
         sink = out.block.error;
     }},
    {"exhaustive quarter", [](CpuLevel l) { return check_exhaustive(l, true); },
     [](CpuLevel l, BenchInputs& in) {
         static exhaustive::Scratch scratch;
         scratch = {};
         const exhaustive::Frame f{
             in.p.origin(in.p.cur), {in.p.origin(in.p.ref[0])}, in.p.stride, 1, in.p.w};
         sink = exhaustive::searches(l).quarter(f, scratch, 320, 16, 1, {0, 0, 0, 0}).error;
     }},
    {"exhaustive field (720x64, half-sample)", check_exhaustive_field,
     [](CpuLevel l, BenchInputs& in) {
         static MotionVector* field = create_field(45 * 4);
         const std::uint8_t* refs[4] = {in.p.ref[0].data(), in.p.ref[1].data(), in.p.ref[2].data(),
                                        in.p.ref[3].data()};
         exhaustive_estimate_at(l, in.p.cur.data(), refs, 720, 64, field, true);
         sink = field[0].error;
     }},
    {"fast search (estimate, 720x64)", check_fast_search,
     [](CpuLevel l, BenchInputs& in) {
         static PredictiveEstimator est[4];
         static bool ready[4];
         static MotionVector* field = create_field(45 * 4);
         if (!ready[int(l)])
             ready[int(l)] = est[int(l)].init(720, 64, SearchPath::fast,
                                              predictive_kernels(l).fast_search);
         const std::uint8_t* refs[4] = {in.p.ref[0].data(), in.p.ref[1].data(), in.p.ref[2].data(),
                                        in.p.ref[3].data()};
         est[int(l)].estimate(in.p.cur.data(), refs, 720, 64, field, 100, false);
     }},
    {"convert_row (720)", check_convert_row,
     [](CpuLevel l, BenchInputs& in) {
         video_kernels(l).convert_row(in.px.data(), in.y8.data(), in.s16.data(), in.s16b.data(),
                                      720);
     }},
    {"half8 average (720)", [](CpuLevel l) { return check_half<std::uint8_t>(l, false); },
     [](CpuLevel l, BenchInputs& in) {
         video_kernels(l).half8.average(in.y8.data(), in.y8b.data(), in.y8b.data() + 1, 720);
     }},
    {"half8 four_tap (720)", [](CpuLevel l) { return check_half<std::uint8_t>(l, true); },
     [](CpuLevel l, BenchInputs& in) {
         const std::uint8_t* s = in.y8b.data();
         video_kernels(l).half8.four_tap(in.y8.data(), s, s + 1, s + 2, s + 3, 720);
     }},
    {"half16 average (720)", [](CpuLevel l) { return check_half<std::int16_t>(l, false); },
     [](CpuLevel l, BenchInputs& in) {
         video_kernels(l).half16.average(in.s16.data(), in.s16b.data(), in.s16b.data() + 1, 720);
     }},
    {"half16 four_tap (720)", [](CpuLevel l) { return check_half<std::int16_t>(l, true); },
     [](CpuLevel l, BenchInputs& in) {
         const std::int16_t* s = in.s16b.data();
         video_kernels(l).half16.four_tap(in.s16.data(), s, s + 1, s + 2, s + 3, 720);
     }},
    {"median (720)", check_median,
     [](CpuLevel l, BenchInputs& in) {
         const std::uint8_t* y = in.y8b.data();
         const std::int16_t* c = in.s16b.data();
         video_kernels(l).median(y, in.y8.data(), y + 1, c, in.s16.data(), c + 1, c + 2,
                                 in.s16.data() + 64, c + 3, 720, 60);
     }},
    {"view_row (720)", check_view_row,
     [](CpuLevel l, BenchInputs& in) {
         video_kernels(l).view_row(in.y8.data(), in.s16.data(), in.s16b.data(), in.out32.data(),
                                   720);
     }},
};

const char* level_names[] = {"", "scalar", "sse2", "avx2"};

std::vector<CpuLevel> levels_here() {
    std::vector<CpuLevel> levels;
    for (CpuLevel l : {CpuLevel::scalar, CpuLevel::sse2, CpuLevel::avx2})
        if (int(l) <= int(detect_cpu_level())) levels.push_back(l);
    return levels;
}

// Median of five timings of enough calls to take a few milliseconds.
double nanoseconds_per_call(const Entry& e, CpuLevel level, BenchInputs& in) {
    using clock = std::chrono::steady_clock;
    int calls = 1;
    for (;;) {
        const auto t0 = clock::now();
        for (int i = 0; i < calls; ++i) e.call(level, in);
        if (clock::now() - t0 > std::chrono::milliseconds(2) || calls >= (1 << 24)) break;
        calls *= 2;
    }
    double runs[5];
    for (double& r : runs) {
        const auto t0 = clock::now();
        for (int i = 0; i < calls; ++i) e.call(level, in);
        r = std::chrono::duration<double, std::nano>(clock::now() - t0).count() / calls;
    }
    std::sort(runs, runs + 5);
    return runs[2];
}

}  // namespace

int main(int argc, char** argv) {
    unsigned seed = 1;
    bool bench = false;
    const char* filter = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--bench") == 0)
            bench = true;
        else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc)
            seed = unsigned(std::strtoul(argv[++i], nullptr, 10));
        else if (std::strcmp(argv[i], "--filter") == 0 && i + 1 < argc)
            filter = argv[++i];
        else {
            std::fprintf(stderr, "usage: %s [--seed N] [--bench] [--filter TEXT]\n", argv[0]);
            return 2;
        }
    }
    const std::vector<CpuLevel> levels = levels_here();
    std::printf("seed %u, levels up to %s\n", seed, level_names[int(levels.back())]);
    int checked = 0;
    for (const Entry& e : entries) {
        if (filter && !std::strstr(e.name, filter)) continue;
        for (CpuLevel level : levels) {
            rng.seed(seed);
            if (e.check(level)) ++checked;
        }
    }
    std::printf("%d entry checks, %d failed\n", checked + failures, failures);
    if (bench) {
        BenchInputs in;
        pack_block(in.p.origin(in.p.cur), in.p.stride, 16, in.packed);
        std::printf("%-32s", "ns per call");
        for (CpuLevel l : levels) std::printf("%12s", level_names[int(l)]);
        std::printf("\n");
        for (const Entry& e : entries) {
            if (filter && !std::strstr(e.name, filter)) continue;
            std::printf("%-32s", e.name);
            for (CpuLevel l : levels) std::printf("%12.1f", nanoseconds_per_call(e, l, in));
            std::printf("\n");
        }
    }
    return failures == 0 ? 0 : 1;
}
