// SPDX-License-Identifier: GPL-2.0-or-later
// Large buffers on huge pages. Every FFV1 encoder keeps an output buffer of
// about 160 bytes a pixel (330 MB at 1080p) that FFmpeg zeroes as it takes
// it: on 4 KB pages that is 80,000 page faults to fill it and tens of
// milliseconds to give it back, on 2 MB pages a fraction. The C library puts
// the blocks it maps on huge pages when its `glibc.malloc.hugetlb` tunable
// says so, and reads its tunables only as a program starts.
#pragma once

#include <optional>
#include <string>

namespace host {

// The GLIBC_TUNABLES value that adds the tunable to `current` (null: none
// set); nothing when `current` already sets it, either way.
std::optional<std::string> tunables_with_huge_pages(const char* current);

// Starts this program again with the tunable set, when the C library has it
// and it is not set yet; returns when that cannot be done (or is not needed).
void restart_with_huge_pages(char** argv);

}  // namespace host
