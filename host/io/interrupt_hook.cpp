// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/io/interrupt_hook.h"

#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "host/base/interrupts.h"
#include "host/io/paths.h"

namespace host {
namespace {

struct Hook {
    int signal = 0;
    std::int64_t frame = -1;
    std::string name;
};

bool parse(const char* text, Hook& hook) {
    const std::string s = text;
    const std::size_t colon = s.find(':');
    if (colon == std::string::npos) return false;
    const std::string sig = s.substr(0, colon);
    hook.signal = sig == "INT" ? SIGINT : sig == "TERM" ? SIGTERM : sig == "STOP" ? SIGSTOP : 0;
    const std::size_t second = s.find(':', colon + 1);
    const std::string number = s.substr(
        colon + 1, second == std::string::npos ? std::string::npos : second - colon - 1);
    char* end = nullptr;
    hook.frame = std::strtoll(number.c_str(), &end, 10);
    if (number.empty() || *end != '\0' || hook.frame < 0 || hook.signal == 0) return false;
    if (second != std::string::npos) hook.name = s.substr(second + 1);
    return true;
}

class InterruptingWriter : public VideoWriter {
public:
    InterruptingWriter(std::unique_ptr<VideoWriter> writer, const Hook& hook)
        : writer_(std::move(writer)), hook_(hook) {}
    void write(const Frame& frame) override {
        writer_->write(frame);
        if (frame.number != hook_.frame || interrupted) return;
        // The frames taken are on disk when the run stops here.
        writer_->settle();
        if (hook_.signal == SIGSTOP)
            ::kill(getpid(), SIGSTOP);  // held until the test lets it go on
        else
            raise_interrupt();
    }
    void finish() override { writer_->finish(); }
    void settle() override { writer_->settle(); }
    bool keeps_timestamps() const override { return writer_->keeps_timestamps(); }
    std::vector<std::string> left_out() const override { return writer_->left_out(); }

private:
    void raise_interrupt() const {
        // A terminal signals the whole foreground group: velvane and the
        // demo's job processes. The tests start velvane as a group of its
        // own; anywhere else only this process is signalled.
        const pid_t group = getpgrp();
        ::kill(group == getpid() || group == getppid() ? 0 : getpid(), hook_.signal);
        // The handler may run on another thread: go on only once it has, so
        // the run stops within the frames already under way. The bound only
        // keeps a run whose handler is not installed from waiting forever.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!interrupted && std::chrono::steady_clock::now() < give_up) sched_yield();
    }
    std::unique_ptr<VideoWriter> writer_;
    Hook hook_;
};

}  // namespace

std::unique_ptr<VideoWriter> with_interrupt_hook(std::unique_ptr<VideoWriter> writer,
                                                 const std::string& path) {
    const char* text = std::getenv("VELVANE_TEST_INTERRUPT");
    Hook hook;
    if (!text || !parse(text, hook) || (!hook.name.empty() && hook.name != base_of(path)))
        return writer;
    return std::make_unique<InterruptingWriter>(std::move(writer), hook);
}

}  // namespace host
