// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/run/stages.h"

#include <algorithm>

#include "host/base/clock.h"
#include "host/base/interrupts.h"

namespace host {

namespace {

// What the write-behind makes ahead at most: every buffer up to 2160p, the
// first alone for far larger pictures, which may well never need more.
constexpr std::size_t max_made = std::size_t(256) << 20;

}  // namespace

ReadAhead::ReadAhead(VideoReader& reader, std::size_t depth)
    : reader_(reader), staged_(dynamic_cast<StagedReader*>(&reader)), queue_(depth) {
    if (staged_)
        staged_->begin_stages();
    else
        thread_ = std::thread([this] { loop(); });
}

ReadAhead::~ReadAhead() { stop(); }

void ReadAhead::stop() {
    if (staged_) {
        staged_->stop_stages();
        busy_ = staged_->stages_busy();
        return;
    }
    queue_.stop();
    if (thread_.joinable()) thread_.join();
}

void ReadAhead::loop() {
    // Interrupts go to the thread that runs the filter, never to these.
    block_interrupts();
    for (;;) {
        Frame f = queue_.spare();
        bool got = false;
        std::exception_ptr error;
        const auto start = Clock::now();
        try {
            got = reader_.read(f);
        } catch (...) {
            error = std::current_exception();
        }
        busy_ += since(start);
        if (error || !got) {
            queue_.close(error);
            return;
        }
        if (!queue_.push(std::move(f))) return;
    }
}

bool ReadAhead::read(Frame& frame) {
    // An interrupt ends the input here, without waiting for the next frame.
    const auto give_up = [] { return interrupted != 0; };
    if (staged_) return staged_->read_staged(frame, give_up);
    return queue_.pop(frame, give_up);
}

WriteBehind::WriteBehind(VideoWriter& writer, std::size_t depth, std::size_t words,
                         std::size_t batch)
    : writer_(writer), words_(words),
      buffers_(words > 0 ? std::clamp<std::size_t>(max_made / (words * 4), 1, depth + 2) : 0),
      queue_(depth, batch), thread_([this] { loop(); }) {}

WriteBehind::~WriteBehind() { drain(); }

void WriteBehind::loop() {
    block_interrupts();
    std::size_t made = 0;
    Frame f;
    for (;;) {
        // Idle: the next buffer the caller will fill.
        for (; made < buffers_ && !queue_.ready(); ++made) {
            Frame buffer;
            buffer.pixels.assign(words_, 0);
            queue_.recycle(std::move(buffer));
        }
        if (!queue_.pop(f)) break;
        // After a failure the frames still queued are dropped.
        if (queue_.consumer_error()) continue;
        const auto start = Clock::now();
        try {
            writer_.write(f);
        } catch (...) {
            queue_.stop(std::current_exception());
        }
        busy_ += since(start);
    }
}

void WriteBehind::check() const {
    if (const std::exception_ptr error = queue_.consumer_error()) std::rethrow_exception(error);
}

void WriteBehind::write(const Frame& frame) {
    check();
    Frame copy = queue_.spare();
    copy.pixels.assign(frame.pixels.begin(), frame.pixels.end());
    copy.alpha.assign(frame.alpha.begin(), frame.alpha.end());
    copy.number = frame.number;
    copy.pts = frame.pts;
    copy.duration = frame.duration;
    queue_.push(std::move(copy));
}

void WriteBehind::write(Frame&& frame) {
    check();
    queue_.push(std::move(frame));
    frame = Frame{};
}

void WriteBehind::write_and_take_spare(Frame& frame) {
    check();
    Frame spare;
    queue_.push(std::move(frame), &spare);
    frame = std::move(spare);
}

void WriteBehind::drain() {
    queue_.close();
    if (thread_.joinable()) thread_.join();
}

void WriteBehind::finish() {
    drain();
    if (const std::exception_ptr error = queue_.consumer_error()) std::rethrow_exception(error);
    writer_.finish();
}

}  // namespace host
