// SPDX-License-Identifier: GPL-2.0-or-later
// Memory for the host records. On 64-bit Windows every block starts on its
// own 4 GiB boundary above 4 GiB, so a pointer the module cuts to 32 bits
// (a window-long slot, an int) becomes an address in the never-mapped first
// 64 KiB and faults at once.
#pragma once

#include <cstddef>

void* high_allocate(std::size_t bytes);  // zero-filled, or null
void high_release(void* block);
bool is_above_4gib(const void* p);
