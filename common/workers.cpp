// SPDX-License-Identifier: GPL-2.0-or-later
#include "common/workers.h"

#include "common/usable_cpus.h"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace {

// Sanitizers enlarge every frame several times over.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::size_t stack_factor = 8;
#else
constexpr std::size_t stack_factor = 1;
#endif

}  // namespace

// The workers and the caller meet through atomics they wait on: no lock is
// handed from thread to thread as a job starts and ends. On Linux the
// library waits on a futex. Elsewhere (mingw's library, whose atomic wait
// can miss a notification) a waiter checks the value under a lock and
// sleeps on a condition, and a change is announced under the same lock.
//
// A job ends when its items are done, not when every worker has looked at
// it: on a machine busy with other work a woken worker may wait long for a
// CPU, and the others (the caller among them) take its share meanwhile. A
// worker takes an item by counting `remaining` down, so one that wakes late
// finds nothing left and goes back to sleep, touching only these counters;
// it reads the job's function and context only for an item it has taken,
// and the job cannot end before that item is done.
struct WorkerPool {
    std::atomic<unsigned> job{0};  // counts the jobs handed out
    std::atomic<bool> stopping{false};
    std::atomic<int> remaining{0};  // items of the current job not yet taken
    std::atomic<int> done{0};       // items of the current job finished

    // The current job, written before `remaining` is set for it.
    ItemFunction item = nullptr;
    void* context = nullptr;
    int items = 0;

    std::vector<pthread_t> threads;
#if !defined(__linux__)
    std::mutex lock;
    std::condition_variable changed;
#endif
};

namespace {

// Returns once value no longer holds old.
template <class T>
void wait_for_change(WorkerPool& p, const std::atomic<T>& value, T old) {
#if defined(__linux__)
    (void)p;
    value.wait(old, std::memory_order_acquire);
#else
    std::unique_lock<std::mutex> hold(p.lock);
    p.changed.wait(hold, [&] { return value.load(std::memory_order_acquire) != old; });
#endif
}

// Wakes the threads waiting for value to change, after it changed.
template <class T>
void announce_change(WorkerPool& p, std::atomic<T>& value) {
#if defined(__linux__)
    (void)p;
    value.notify_all();
#else
    // A waiter that saw the old value holds the lock until it sleeps.
    { std::lock_guard<std::mutex> hold(p.lock); }
    (void)value;
    p.changed.notify_all();
#endif
}

// Takes and runs items until none is left. A successful take reads the
// value the caller stored for the job (or one counted down from it), so
// the job's fields written before that store are visible here.
void take_items(WorkerPool& p) {
    for (;;) {
        int r = p.remaining.load(std::memory_order_relaxed);
        do {
            if (r <= 0) return;
        } while (!p.remaining.compare_exchange_weak(r, r - 1, std::memory_order_acquire,
                                                    std::memory_order_relaxed));
        const int items = p.items;
        p.item(p.context, items - r);
        // After its last item's count the job may be over: p is all that
        // is touched from here on.
        if (p.done.fetch_add(1, std::memory_order_acq_rel) + 1 == items) announce_change(p, p.done);
    }
}

void* worker_main(void* arg) {
    WorkerPool& p = *static_cast<WorkerPool*>(arg);
    unsigned seen = 0;
    for (;;) {
        wait_for_change(p, p.job, seen);
        // The count first: a call no longer waits for this worker, so the
        // pool may be released between its wake and here, and a stop seen
        // only after the count would leave it waiting for a job never to come.
        seen = p.job.load(std::memory_order_acquire);
        if (p.stopping.load(std::memory_order_acquire)) return nullptr;
        take_items(p);
    }
}

}  // namespace

int default_threads(int width, int height, int pixels_per_thread, int cap) {
    int n = usable_cpus();
    if (cap > 0 && cap < n) n = cap;
    if (pixels_per_thread > 0 && width > 0 && height > 0) {
        const long long pixels = (long long)width * height;
        const long long wanted = (pixels + pixels_per_thread - 1) / pixels_per_thread;
        if (wanted < n) n = int(wanted);
    }
    return n < 1 ? 1 : (n > max_threads ? max_threads : n);
}

int threads_from_environment(int fallback) {
    const char* text = std::getenv("VELVANE_THREADS");
    if (!text || !*text) return fallback;
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (*end != '\0') return fallback;
    return n < 1 ? 1 : (n > max_threads ? max_threads : int(n));
}

WorkerPool* create_workers(int threads) {
    if (threads <= 1) return nullptr;
    if (threads > max_threads) threads = max_threads;
    auto* pool = new (std::nothrow) WorkerPool;
    if (!pool) return nullptr;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        delete pool;
        return nullptr;
    }
    pthread_attr_setstacksize(&attr, worker_stack_bytes * stack_factor);
    pool->threads.reserve(std::size_t(threads - 1));
    for (int i = 1; i < threads; ++i) {
        pthread_t t;
        if (pthread_create(&t, &attr, worker_main, pool) != 0) break;
#if defined(__linux__)
        pthread_setname_np(t, worker_thread_name);
#endif
        pool->threads.push_back(t);
    }
    pthread_attr_destroy(&attr);
    if (pool->threads.empty()) {
        delete pool;
        return nullptr;
    }
    return pool;
}

void release_workers(WorkerPool* pool) {
    if (!pool) return;
    pool->stopping.store(true, std::memory_order_release);
    pool->job.fetch_add(1, std::memory_order_release);
    announce_change(*pool, pool->job);
    for (pthread_t t : pool->threads) pthread_join(t, nullptr);
    delete pool;
}

int thread_count(const WorkerPool* pool) { return pool ? int(pool->threads.size()) + 1 : 1; }

void run_items(WorkerPool* pool, int items, ItemFunction item, void* context, SideFunction side,
               void* side_context) {
    if (!pool) {
        if (side) side(side_context);
        for (int i = 0; i < items; ++i) item(context, i);
        return;
    }
    if (items <= 0) {
        if (side) side(side_context);
        return;
    }
    WorkerPool& p = *pool;
    p.item = item;
    p.context = context;
    p.items = items;
    p.done.store(0, std::memory_order_relaxed);
    p.remaining.store(items, std::memory_order_release);
    p.job.fetch_add(1, std::memory_order_release);
    announce_change(p, p.job);
    if (side) side(side_context);
    take_items(p);
    // Every item has to be finished before their context goes out of scope;
    // workers that have not woken yet are not waited for.
    for (int d; (d = p.done.load(std::memory_order_acquire)) != items;)
        wait_for_change(p, p.done, d);
}
