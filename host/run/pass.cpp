// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/run/pass.h"

#include <cstring>

#include "host/base/clock.h"

namespace host {

namespace {

// The instance's own buffers, for a pitch other than the frames' own.
void load_source(FilterInstance& f, const Frame& frame, bool clear_destination) {
    const std::size_t row_bytes = std::size_t(f.width()) * 4;
    for (int r = 0; r < f.height(); ++r)
        std::memcpy(f.source_row(r), frame.pixels.data() + std::size_t(r) * f.width(), row_bytes);
    if (clear_destination)
        std::memset(f.destination_bytes().data(), 0, f.destination_bytes().size());
}

void take_destination(FilterInstance& f, Frame& out) {
    out.pixels.resize(std::size_t(f.width()) * f.height());
    for (int r = 0; r < f.height(); ++r)
        std::memcpy(out.pixels.data() + std::size_t(r) * f.width(), f.destination_row(r),
                    std::size_t(f.width()) * 4);
}

}  // namespace

PassResult run_pass(FilterInstance& instance, int width, int height, const FrameIn& read,
                    const FrameTake& write, const PassOptions& options, const Tick& tick,
                    const FirstDestination& first_destination) {
    PassResult result;
    const auto pass_start = Clock::now();
    result.filter_error = instance.start(width, height, options.pitch);
    result.times.filter += since(pass_start);
    if (!result.filter_error.empty()) {
        result.start_failed = true;
        instance.end();
        result.times.total = since(pass_start);
        return result;
    }
    const bool aligned = !options.per_call && options.lagging;
    const std::size_t words = std::size_t(width) * std::size_t(height);
    // The frames' own layout: the filter reads the input frame and writes
    // the output frame, so this thread copies nothing.
    const bool direct = instance.pitch() == std::ptrdiff_t(width) * 4;
    // `output` is the destination of direct calls, which persists between
    // calls unless the taker swaps it.
    Frame input, previous, output;
    bool have_previous = false;

    auto call = [&](const Frame& frame) {
        if (frame.pixels.size() < words)
            throw HostError("an input frame is smaller than the video");
        auto t = Clock::now();
        if (direct) {
            if (result.calls == 0 && first_destination) output = first_destination();
            // A new frame, or the taker's buffer of another size, starts zero.
            if (output.pixels.size() != words) output.pixels.assign(words, 0);
            if (options.per_call) std::memset(output.pixels.data(), 0, words * 4);
        } else {
            load_source(instance, frame, options.per_call);
        }
        result.times.read += since(t);
        t = Clock::now();
        result.filter_error = direct ? instance.run(std::intptr_t(frame.number),
                                                    frame.pixels.data(), output.pixels.data())
                                     : instance.run(std::intptr_t(frame.number));
        result.times.filter += since(t);
        ++result.calls;
        return result.filter_error.empty();
    };
    auto emit = [&](const Frame& matching) {
        auto t = Clock::now();
        if (!direct) take_destination(instance, output);
        output.number = matching.number;
        output.pts = matching.pts;
        output.duration = matching.duration;
        output.alpha = matching.alpha;
        write(output, matching);
        ++result.outputs;
        result.times.write += since(t);
    };

    for (;;) {
        if (interrupted) {
            result.interrupted = true;
            break;
        }
        if (options.max_frames >= 0 && result.inputs >= options.max_frames) break;
        auto t = Clock::now();
        bool got = false;
        try {
            got = read(input);
        } catch (const HostError&) {
            // A read cut short by the interrupt ends the input there.
            if (!interrupted) throw;
            result.interrupted = true;
            break;
        }
        result.times.read += since(t);
        if (!got) {
            result.interrupted = interrupted != 0;
            break;
        }
        ++result.inputs;
        if (!call(input)) break;
        if (!aligned)
            emit(input);
        else if (have_previous)
            emit(previous);
        std::swap(previous, input);
        have_previous = true;
        if (tick) tick(result.inputs);
    }
    // The last frame once more brings out the filter's view of it.
    if (aligned && have_previous && result.filter_error.empty() && !result.interrupted &&
        call(previous))
        emit(previous);
    const auto end_start = Clock::now();
    instance.end();
    result.times.filter += since(end_start);
    result.times.total = since(pass_start);
    return result;
}

}  // namespace host
