// How many segments of `--jobs` fit in the memory the process may use.
#pragma once

#include <cstdint>
#include <optional>

#include "host/plugin_host.h"

namespace host {

// The peak memory of one segment (its filter instance, decoder, encoder and
// frame queues) at a frame size, with the settings the instances run with
// (half-sample accuracy adds planes of its own); and what the process needs
// besides its segments. Fitted to peaks measured at 720x576, 1920x1080 and
// 3840x2160 with FFV1 output, the most demanding encoder, with a margin.
std::uint64_t segment_peak_bytes(int width, int height, const ScriptCall& settings);
std::uint64_t process_base_bytes(int width, int height);

// The memory this process may still take: the system's available memory,
// and no more than its control group's limit leaves; nothing when neither
// can be read. VELVANE_TEST_MEMORY=BYTES stands in for it, for tests.
std::optional<std::uint64_t> usable_memory();

// `jobs` segments, or fewer for `--jobs auto` (`automatic`) when they would
// not fit, with a note saying so; an explicit count that does not fit is
// kept, with a warning.
int jobs_within_memory(int jobs, bool automatic, int width, int height, const ScriptCall& settings);

}  // namespace host
