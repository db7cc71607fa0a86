// SPDX-License-Identifier: GPL-2.0-or-later
#include "host/base/interrupts.h"

#include <pthread.h>
#include <signal.h>

namespace host {

std::atomic<int> interrupted{0};

namespace {

extern "C" void on_interrupt(int signal) { interrupted = signal; }

void mask_interrupts(int how) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(how, &set, nullptr);
}

}  // namespace

void hold_interrupts() { mask_interrupts(SIG_BLOCK); }

void block_interrupts() { mask_interrupts(SIG_BLOCK); }

void catch_interrupt() {
    struct sigaction sa {};
    sa.sa_handler = on_interrupt;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    mask_interrupts(SIG_UNBLOCK);
}

}  // namespace host
