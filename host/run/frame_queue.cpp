// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/run/frame_queue.h"

namespace host {

Frame FrameQueue::take_spare() {
    if (spare_.empty()) return Frame{};
    Frame f = std::move(spare_.front());
    spare_.pop_front();
    return f;
}

Frame FrameQueue::spare() {
    std::lock_guard<std::mutex> lock(mutex_);
    return take_spare();
}

bool FrameQueue::push(Frame&& frame, Frame* spare) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return stopped_ || queue_.size() < depth_; });
    if (consumer_error_) std::rethrow_exception(consumer_error_);
    if (stopped_) return false;
    queue_.push_back(std::move(frame));
    if (spare) *spare = take_spare();
    const bool wake = queue_.size() >= batch_;
    // Woken after the lock is let go, the consumer does not wait for it.
    lock.unlock();
    if (wake) changed_.notify_all();
    return true;
}

void FrameQueue::close(std::exception_ptr error) {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    producer_error_ = error;
    changed_.notify_all();
}

bool FrameQueue::pop(Frame& frame, const std::function<bool()>& give_up) {
    constexpr auto poll = std::chrono::milliseconds(50);
    std::unique_lock<std::mutex> lock(mutex_);
    // From an empty queue, a batch; otherwise what is there.
    const std::size_t wanted = queue_.empty() ? batch_ : 1;
    auto ready = [&] { return queue_.size() >= wanted || closed_; };
    if (give_up) {
        while (!changed_.wait_for(lock, poll, ready))
            if (give_up()) return false;
    } else {
        changed_.wait(lock, ready);
    }
    if (queue_.empty()) {
        if (producer_error_) std::rethrow_exception(producer_error_);
        return false;
    }
    if (spare_.size() < spares_ && !frame.pixels.empty()) spare_.push_back(std::move(frame));
    frame = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    changed_.notify_all();
    return true;
}

void FrameQueue::recycle(Frame&& frame) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (spare_.size() < spares_) spare_.push_back(std::move(frame));
}

bool FrameQueue::ready() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return !queue_.empty() || closed_;
}

void FrameQueue::stop(std::exception_ptr error) {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    if (error && !consumer_error_) consumer_error_ = error;
    changed_.notify_all();
}

std::exception_ptr FrameQueue::consumer_error() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return consumer_error_;
}

}  // namespace host
