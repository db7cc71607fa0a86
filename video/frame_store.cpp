// SPDX-License-Identifier: GPL-2.0-or-later
#include "video/frame_store.h"

#include <cstdlib>
#include <limits>

#if defined(__SANITIZE_ADDRESS__)
#define VELVANE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELVANE_ASAN 1
#endif
#endif
#if VELVANE_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace {

constexpr std::uint64_t plane_alignment = 64;
// SIMD kernels may load a vector past the last sample of a plane.
constexpr std::uint64_t plane_slack = 64;
// Under AddressSanitizer a poisoned guard follows each plane, so a read past
// its slack is reported instead of landing in the next plane. The guards
// are added to the allocation only; the layout stays what other builds use.
#if VELVANE_ASAN
constexpr std::size_t plane_guard = 64;
#else
constexpr std::size_t plane_guard = 0;
#endif
constexpr std::size_t plane_count = 45;

// Unsigned 64-bit sums and products that remember an overflow.
struct Checked {
    std::uint64_t value;
    bool overflow = false;
    Checked operator+(Checked b) const {
        Checked r{0, overflow || b.overflow};
        r.overflow |= __builtin_add_overflow(value, b.value, &r.value);
        return r;
    }
    Checked operator*(Checked b) const {
        Checked r{0, overflow || b.overflow};
        r.overflow |= __builtin_mul_overflow(value, b.value, &r.value);
        return r;
    }
};

Checked plane_bytes(Checked bytes) {
    const Checked padded = bytes + Checked{plane_slack + plane_alignment - 1};
    return {padded.value & ~(plane_alignment - 1), padded.overflow};
}

void* calloc_arena(std::size_t bytes) { return std::calloc(1, bytes); }

}  // namespace

void* (*plane_arena_allocate)(std::size_t bytes) = calloc_arena;
const std::size_t plane_arena_guard_bytes = plane_count * plane_guard;

FrameStoreLayout frame_store_layout(const PictureGeometry& g, std::uint64_t addressable) {
    FrameStoreLayout layout{};
    if (g.padded_size < 1 || g.plane_size < 1) return layout;
    const Checked plane{std::uint64_t(g.plane_size)};
    const Checked bordered = plane_bytes(Checked{std::uint64_t(g.padded_size)}),
                  luma = plane_bytes(plane), chroma = plane_bytes(plane * Checked{2});
    const Checked total = Checked{12} * bordered + Checked{3} * luma + Checked{30} * chroma +
                          Checked{plane_alignment};
    if (total.overflow || total.value > addressable) return layout;
    layout.bordered_bytes = bordered.value;
    layout.luma_bytes = luma.value;
    layout.chroma_bytes = chroma.value;
    layout.total_bytes = total.value;
    return layout;
}

void* allocate_frame_store(const PictureGeometry& g, const FrameStorePlanes& planes) {
    const FrameStoreLayout layout = frame_store_layout(g, std::numeric_limits<std::size_t>::max());
    if (layout.total_bytes == 0) return nullptr;

    const auto bordered = std::size_t(layout.bordered_bytes);
    const auto luma = std::size_t(layout.luma_bytes);
    const auto chroma = std::size_t(layout.chroma_bytes);
    void* arena = plane_arena_allocate(std::size_t(layout.total_bytes) + plane_arena_guard_bytes);
    if (!arena) return nullptr;
    auto* p = reinterpret_cast<unsigned char*>(
        (reinterpret_cast<std::uintptr_t>(arena) + plane_alignment - 1) & ~(plane_alignment - 1));
    auto take = [&p](std::size_t bytes) {
        unsigned char* q = p;
        p += bytes;
#if VELVANE_ASAN
        ASAN_POISON_MEMORY_REGION(p, plane_guard);
#endif
        p += plane_guard;
        return q;
    };
    auto fill_set = [&](PlaneSet& set, std::size_t y_bytes) {
        set.Y = take(y_bytes);
        set.U = reinterpret_cast<std::int16_t*>(take(chroma));
        set.V = reinterpret_cast<std::int16_t*>(take(chroma));
    };
    auto fill_slot = [&](FrameSlot& slot) {
        fill_set(slot.whole, bordered);
        fill_set(slot.vertical_half, bordered);
        fill_set(slot.diagonal_half, bordered);
        fill_set(slot.horizontal_half, bordered);
    };
    fill_slot(*planes.prev);
    fill_set(*planes.comp_prev, luma);
    fill_slot(*planes.cur);
    fill_set(*planes.work, luma);
    fill_slot(*planes.next);
    fill_set(*planes.comp_next, luma);
    return arena;
}
