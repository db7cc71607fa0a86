// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/ffmpeg/rgb_stages.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "host/base/clock.h"
#include "host/base/errors.h"
#include "host/base/interrupts.h"

namespace host {

RgbStages::RgbStages(Work work, int converters, int ahead) : work_(std::move(work)) {
    converters = std::max(1, converters);
    slots_.resize(std::size_t(converters + std::max(1, ahead)));
    for (Slot& s : slots_) {
        s.picture = av_frame_alloc();
        if (!s.picture) {
            for (Slot& t : slots_) av_frame_free(&t.picture);
            throw HostError("out of memory");
        }
    }
    for (int k = 0; k < converters; ++k) converters_.push_back(std::make_unique<Converter>());
    refill_ = std::max<std::int64_t>(1, std::int64_t(slots_.size()) / 2);
}

void RgbStages::wake_converters() {
    for (auto& c : converters_) c->work_ready.notify_all();
}

RgbStages::~RgbStages() {
    stop();
    for (Slot& s : slots_) av_frame_free(&s.picture);
}

void RgbStages::start() {
    running_ = true;
    stopping_ = false;
    decoder_gone_ = false;
    const std::int64_t n = std::int64_t(converters_.size());
    // Buffers are made on the first start only; later ones find them in the ring.
    const bool prepare = handed_ == 0;
    // Converter k takes the frames whose count leaves k over by n.
    for (std::int64_t k = 0; k < n; ++k) {
        const std::int64_t first = handed_ + (k - handed_ % n + n) % n;
        converters_[std::size_t(k)]->thread = std::thread(
            [this, k, first, prepare] { convert_loop(int(k), first, prepare); });
    }
    decoder_ = std::thread([this] { decode_loop(); });
}

void RgbStages::stop() {
    {
        std::lock_guard lock(mutex_);
        if (!running_) return;
        stopping_ = true;
    }
    room_.notify_all();
    decoder_.join();
    {
        std::lock_guard lock(mutex_);
        decoder_gone_ = true;
    }
    wake_converters();
    for (auto& c : converters_) c->thread.join();
    std::lock_guard lock(mutex_);
    running_ = false;
}

void RgbStages::decode_loop() {
    // Interrupts go to the thread that runs the filter, never to these.
    block_interrupts();
    const ReadingAs reading(work_.log_owner);
    for (;;) {
        std::int64_t seq;
        {
            std::unique_lock lock(mutex_);
            if (slot(handed_).state != State::free) {
                waiting_for_room_ = true;
                room_.wait(lock, [&] { return stopping_ || room_to_refill(); });
                waiting_for_room_ = false;
            }
            if (stopping_) return;
            seq = handed_;
        }
        Slot& s = slot(seq);
        bool got = false;
        std::exception_ptr error;
        const auto t = Clock::now();
        try {
            s.damaged = false;
            got = work_.decode(s.picture, s.frame, s.damaged);
        } catch (...) {
            error = std::current_exception();
        }
        {
            std::lock_guard lock(mutex_);
            decode_busy_ += since(t);
            if (!got || error) {
                end_at_ = seq;
                end_error_ = error;
            } else {
                s.seq = seq;
                s.error = nullptr;
                s.state = State::converting;
                ++handed_;
            }
        }
        // Converter k takes the frames whose count leaves k over.
        if (!got || error)
            wake_converters();
        else
            converters_[std::size_t(seq % std::int64_t(converters_.size()))]
                ->work_ready.notify_one();
        done_.notify_all();
        if (!got || error) return;
    }
}

void RgbStages::convert_loop(int index, std::int64_t first, bool prepare) {
    block_interrupts();
    // Every converter's scaler says what the first one says.
    const ReadingAs reading(index == 0 ? work_.log_owner : nullptr);
    std::unique_ptr<MutedLog> muted;
    if (index != 0) muted = std::make_unique<MutedLog>();
    Converter& c = *converters_[std::size_t(index)];
    const std::int64_t n = std::int64_t(converters_.size());
    Frame made;
    if (prepare && work_.prepare) work_.prepare(made);
    for (std::int64_t seq = first;; seq += n) {
        {
            std::unique_lock lock(mutex_);
            c.work_ready.wait(lock, [&] {
                return (slot(seq).seq == seq && slot(seq).state == State::converting) ||
                       (end_at_ >= 0 && seq >= end_at_) || (decoder_gone_ && seq >= handed_);
            });
            if (!(slot(seq).seq == seq && slot(seq).state == State::converting)) return;
        }
        Slot& s = slot(seq);
        // The slot holds a buffer the caller handed back, empty at first.
        if (s.frame.pixels.size() < made.pixels.size()) std::swap(s.frame.pixels, made.pixels);
        if (s.frame.alpha.size() < made.alpha.size()) std::swap(s.frame.alpha, made.alpha);
        made = Frame{};
        const auto t = Clock::now();
        try {
            work_.convert(c.to_rgb, s.picture, s.frame);
        } catch (...) {
            s.error = std::current_exception();
        }
        av_frame_unref(s.picture);
        {
            std::lock_guard lock(mutex_);
            c.busy += since(t);
            s.state = State::done;
            ++converted_;
        }
        done_.notify_all();
    }
}

void RgbStages::settle() {
    std::unique_lock lock(mutex_);
    done_.wait(lock, [&] { return converted_ == handed_; });
}

void RgbStages::begin() {
    std::lock_guard lock(mutex_);
    if (!running_ && end_at_ < 0) start();
}

bool RgbStages::read(Frame& frame, bool& damaged, const std::function<bool()>& give_up) {
    std::unique_lock lock(mutex_);
    if (!running_ && end_at_ < 0) start();
    auto ready = [&] {
        return (slot(taken_).seq == taken_ && slot(taken_).state == State::done) ||
               taken_ == end_at_;
    };
    constexpr auto poll = std::chrono::milliseconds(50);
    if (give_up) {
        while (!done_.wait_for(lock, poll, ready))
            if (give_up()) return false;
    } else {
        done_.wait(lock, ready);
    }
    if (taken_ == end_at_) {
        if (end_error_) std::rethrow_exception(std::exchange(end_error_, nullptr));
        return false;
    }
    Slot& s = slot(taken_);
    // The caller's buffers go round the ring in place of the frame's.
    std::swap(frame.pixels, s.frame.pixels);
    std::swap(frame.alpha, s.frame.alpha);
    frame.number = s.frame.number;
    frame.pts = s.frame.pts;
    frame.duration = s.frame.duration;
    damaged = s.damaged;
    const std::exception_ptr error = std::exchange(s.error, nullptr);
    s.state = State::free;
    ++taken_;
    const bool wake = waiting_for_room_ && room_to_refill();
    lock.unlock();
    if (wake) room_.notify_one();
    if (error) std::rethrow_exception(error);
    return true;
}

double RgbStages::busy() const {
    std::lock_guard lock(mutex_);
    double most = decode_busy_;
    for (const auto& c : converters_) most = std::max(most, c->busy);
    return most;
}

}  // namespace host
