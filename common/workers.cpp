#include "common/workers.h"

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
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

struct WorkerPool {
    std::mutex lock;
    std::condition_variable wake;  // a new job, or stopping
    std::condition_variable idle;  // the last worker left the job
    std::uint64_t job = 0;         // counts the jobs handed out
    bool stopping = false;
    int busy = 0;                  // workers not yet done with the current job

    ItemFunction item = nullptr;
    void* context = nullptr;
    int items = 0;
    std::atomic<int> next{0};

    std::vector<pthread_t> threads;
};

namespace {

void take_items(WorkerPool& p) {
    for (int i; (i = p.next.fetch_add(1, std::memory_order_relaxed)) < p.items;)
        p.item(p.context, i);
}

void* worker_main(void* arg) {
    WorkerPool& p = *static_cast<WorkerPool*>(arg);
    std::uint64_t seen = 0;
    std::unique_lock<std::mutex> hold(p.lock);
    for (;;) {
        p.wake.wait(hold, [&] { return p.stopping || p.job != seen; });
        if (p.stopping) return nullptr;
        seen = p.job;
        hold.unlock();
        take_items(p);
        hold.lock();
        if (--p.busy == 0) p.idle.notify_one();
    }
}

}  // namespace

int default_threads() {
    const unsigned have = std::thread::hardware_concurrency();
    if (have == 0) return 1;
    return have < unsigned(default_thread_cap) ? int(have) : default_thread_cap;
}

int threads_from_environment() {
    const char* text = std::getenv("VELVANE_THREADS");
    if (!text || !*text) return default_threads();
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    if (*end != '\0') return default_threads();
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
    {
        std::lock_guard<std::mutex> hold(pool->lock);
        pool->stopping = true;
    }
    pool->wake.notify_all();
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
    {
        std::lock_guard<std::mutex> hold(pool->lock);
        pool->item = item;
        pool->context = context;
        pool->items = items;
        pool->next.store(0, std::memory_order_relaxed);
        pool->busy = int(pool->threads.size());
        ++pool->job;
    }
    pool->wake.notify_all();
    if (side) side(side_context);
    take_items(*pool);
    // Every worker has to leave the job before its context goes out of scope.
    std::unique_lock<std::mutex> hold(pool->lock);
    pool->idle.wait(hold, [&] { return pool->busy == 0; });
}
