// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/windows/high_memory.h"

#include <cstdint>
#include <windows.h>

namespace {
#if defined(_WIN64)
std::uintptr_t next_base = std::uintptr_t(7) << 32;
#endif
}  // namespace

void* high_allocate(std::size_t bytes) {
#if defined(_WIN64)
    for (int tries = 0; tries < 1024; ++tries) {
        void* want = reinterpret_cast<void*>(next_base);
        next_base += std::uintptr_t(1) << 32;
        if (void* p = VirtualAlloc(want, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE)) return p;
    }
    return nullptr;
#else
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
#endif
}

void high_release(void* block) {
    if (block) VirtualFree(block, 0, MEM_RELEASE);
}

bool is_above_4gib(const void* p) { return (reinterpret_cast<std::uintptr_t>(p) >> 16 >> 16) != 0; }
