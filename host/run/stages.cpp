#include "host/run/stages.h"

#include <chrono>

#include "host/base/interrupts.h"

namespace host {
namespace {

constexpr auto poll = std::chrono::milliseconds(50);

}  // namespace

ReadAhead::ReadAhead(VideoReader& reader, std::size_t depth)
    : reader_(reader), depth_(depth), thread_([this] { loop(); }) {}

ReadAhead::~ReadAhead() { stop(); }

void ReadAhead::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void ReadAhead::loop() {
    // Interrupts go to the thread that runs the filter, never to these.
    block_interrupts();
    for (;;) {
        Frame f;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!spare_.empty()) {
                f = std::move(spare_.front());
                spare_.pop_front();
            }
        }
        bool got = false;
        std::exception_ptr error;
        try {
            got = reader_.read(f);
        } catch (...) {
            error = std::current_exception();
        }
        std::unique_lock<std::mutex> lock(mutex_);
        if (error || !got) {
            error_ = error;
            done_ = true;
            changed_.notify_all();
            return;
        }
        changed_.wait(lock, [&] { return stopping_ || queue_.size() < depth_; });
        if (stopping_) return;
        queue_.push_back(std::move(f));
        changed_.notify_all();
    }
}

bool ReadAhead::read(Frame& frame) {
    std::unique_lock<std::mutex> lock(mutex_);
    // An interrupt ends the input here, without waiting for the next frame.
    while (!changed_.wait_for(lock, poll, [&] { return !queue_.empty() || done_; }))
        if (interrupted) return false;
    if (!queue_.empty()) {
        if (spare_.size() < depth_ && !frame.pixels.empty()) spare_.push_back(std::move(frame));
        frame = std::move(queue_.front());
        queue_.pop_front();
        changed_.notify_all();
        return true;
    }
    if (error_) std::rethrow_exception(error_);
    return false;
}

WriteBehind::WriteBehind(VideoWriter& writer, std::size_t depth)
    : writer_(writer), depth_(depth), thread_([this] { loop(); }) {}

WriteBehind::~WriteBehind() { drain(); }

void WriteBehind::loop() {
    block_interrupts();
    for (;;) {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return !queue_.empty() || closing_; });
        if (queue_.empty()) return;
        Frame f = std::move(queue_.front());
        lock.unlock();
        try {
            if (!error_) writer_.write(f);
        } catch (...) {
            lock.lock();
            error_ = std::current_exception();
            lock.unlock();
        }
        lock.lock();
        if (spare_.size() < depth_) spare_.push_back(std::move(f));
        queue_.pop_front();
        changed_.notify_all();
    }
}

void WriteBehind::write(const Frame& frame) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return queue_.size() < depth_ || error_; });
    if (error_) std::rethrow_exception(error_);
    Frame copy;
    if (!spare_.empty()) {
        copy = std::move(spare_.front());
        spare_.pop_front();
    }
    lock.unlock();
    copy.pixels.assign(frame.pixels.begin(), frame.pixels.end());
    copy.number = frame.number;
    copy.pts = frame.pts;
    copy.duration = frame.duration;
    lock.lock();
    queue_.push_back(std::move(copy));
    changed_.notify_all();
}

void WriteBehind::drain() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void WriteBehind::finish() {
    drain();
    if (error_) std::rethrow_exception(error_);
    writer_.finish();
}

}  // namespace host
