// SPDX-License-Identifier: GPL-2.0-or-later
// The filter's own threads: a pool per instance, started at start and joined
// at end. Work is handed out as numbered items and every call returns only
// when all of them are finished, so between calls (and whenever the filter
// calls its host) no worker runs any of the filter's work or holds anything:
// a worker still waking for a call that has ended finds nothing to take and
// sleeps again, touching only the pool's own counters. Items must not throw.
#pragma once

#include <cstddef>
#include <type_traits>

struct WorkerPool;

// More threads than this are never started.
constexpr int max_threads = 64;
// The name the workers carry (where threads have names), so that a host or a
// user can see how many an instance runs.
constexpr const char* worker_thread_name = "velvane filter";
// Each worker's stack. The deepest work is the exhaustive search, which keeps
// its window sums and error tables there: 130 KB measured at every CPU level,
// on smooth and on random pictures. Twice that leaves room for the rest.
constexpr std::size_t worker_stack_bytes = std::size_t(256) << 10;

// The threads an instance uses: VELVANE_THREADS when it holds a whole number
// (clamped to 1..max_threads), else `fallback`.
int threads_from_environment(int fallback);
// The count that runs frames of this size fastest: one thread for each
// `pixels_per_thread` pixels, at most `cap` (0: no such limit), within the
// CPUs the process may use (usable_cpus) and max_threads.
int default_threads(int width, int height, int pixels_per_thread, int cap);

// A pool of threads - 1 workers beside the calling thread. Null when threads
// is 1 or less, or when not even one worker starts; fewer workers than asked
// for when some cannot start (the results never depend on the count).
WorkerPool* create_workers(int threads);
// Joins and frees; null is fine.
void release_workers(WorkerPool* pool);
// Threads working on each call, the caller included: 1 for a null pool.
int thread_count(const WorkerPool* pool);

using ItemFunction = void (*)(void* context, int item);
using SideFunction = void (*)(void* context);
// Runs item(context, i) for i in [0, items), spread over the caller and the
// workers. With side, the caller first runs side(side_context) while the
// workers take items, then helps with what is left. A null pool runs side
// and then the items in order on the caller.
void run_items(WorkerPool* pool, int items, ItemFunction item, void* context,
               SideFunction side = nullptr, void* side_context = nullptr);

// The same for lambdas.
template <class Item>
void for_each_item(WorkerPool* pool, int items, Item&& item) {
    using I = std::remove_reference_t<Item>;
    run_items(
        pool, items, [](void* c, int i) { (*static_cast<I*>(c))(i); }, &item);
}
template <class Item, class Side>
void for_each_item_beside(WorkerPool* pool, int items, Item&& item, Side&& side) {
    using I = std::remove_reference_t<Item>;
    using S = std::remove_reference_t<Side>;
    run_items(
        pool, items, [](void* c, int i) { (*static_cast<I*>(c))(i); }, &item,
        [](void* c) { (*static_cast<S*>(c))(); }, &side);
}

// Rows [begin, end) of band b when rows are cut into bands of near-equal size.
struct RowBand {
    int begin, end;
};
inline RowBand row_band(int rows, int bands, int b) {
    return {int((long long)rows * b / bands), int((long long)rows * (b + 1) / bands)};
}
