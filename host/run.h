// Drives one filter pass over a stream of frames, the way a video editor
// does: start, one run call per frame, end.
#pragma once

#include <atomic>
#include <csignal>
#include <cstdint>
#include <functional>
#include <string>

#include "host/plugin_host.h"
#include "host/video_io.h"

namespace host {

enum class View { settings, source, compensated, compensated_next, denoised };

// Controls of Velvane's settings dialog that the host clicks or reads.
namespace velvane_dialog {
constexpr int ok_button = 1;
constexpr int source_radio = 1005, compensated_next_radio = 1007, compensated_radio = 1008,
              denoised_radio = 1009;
}  // namespace velvane_dialog

// Selects one output view through the module's settings dialog, as a user
// would (its radio group sets exactly one of the four view flags); every
// other setting stays. View::settings leaves the settings alone.
void select_view(FilterInstance& instance, View view);

struct PassOptions {
    // false: aligned, one output per input, output k showing input k. The
    // views that show the pipeline's current frame run one frame behind, so
    // the first call's output is dropped and the last frame is fed once more.
    // true: one run call per input, every call's destination written, the
    // destination zero-filled before each call. (Otherwise the destination
    // keeps what the previous call left, as in the editor.)
    bool per_call = false;
    bool lagging = true;      // false for the source view, which is not delayed
    std::ptrdiff_t pitch = 0;  // 0: 4 x width
    std::int64_t max_frames = -1;
};

struct PassTimes {
    double read = 0, filter = 0, write = 0, total = 0;  // seconds
};

struct PassResult {
    std::int64_t inputs = 0, outputs = 0, calls = 0;
    std::string filter_error;  // the message the filter raised, or empty
    bool start_failed = false;  // raised by start: no frame went in
    bool interrupted = false;
    PassTimes times;
};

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

// Output frame and the input frame it corresponds to.
using FrameOut = std::function<void(const Frame& output, const Frame& input)>;
using FrameIn = std::function<bool(Frame&)>;
using Tick = std::function<void(std::int64_t inputs_done)>;

PassResult run_pass(FilterInstance& instance, int width, int height, const FrameIn& read,
                    const FrameOut& write, const PassOptions& options, const Tick& tick = {});

}  // namespace host
