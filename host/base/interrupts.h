// SPDX-License-Identifier: GPL-2.0-or-later
// Ctrl-C and SIGTERM, in one place for the whole host: a handler that records the signal, and
// the mask that keeps it off every thread but the one that runs the filter.
#pragma once

#include <atomic>

namespace host {

// Set to the signal's number by the SIGINT and SIGTERM handler; a pass stops
// after the frame it is on. An atomic, not a sig_atomic_t: the passes of
// --jobs read it on threads of their own.
extern std::atomic<int> interrupted;
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");
// Holds interrupts back from the calling thread and every thread it starts
// from now on (FFmpeg's codec threads, the read-ahead and write-behind).
void hold_interrupts();
// Installs the handler and lets interrupts reach the calling thread.
void catch_interrupt();
// Keeps interrupts off the calling thread for good: the read-ahead and
// write-behind threads, which must never be cut short inside a file's work.
void block_interrupts();

}  // namespace host
