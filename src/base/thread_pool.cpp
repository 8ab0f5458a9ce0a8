/*
 * Runs posted tasks on a fixed set of threads that share one queue under one mutex. post() appends
 * and wakes a worker; work() takes the front task, runs it without the lock and signals waitIdle()
 * when nothing is queued or running. Destruction lets the workers drain the queue before joining
 * them.
 */
#include "base/thread_pool.h"

#include <pthread.h>
#include <sched.h>

namespace zendrik {

namespace {
// Set by each worker as it starts, so isWorkerThread() is a pointer comparison that needs no lock.
thread_local const ThreadPool* currentPool = nullptr;
}

unsigned ThreadPool::usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    const int n = CPU_COUNT(&set);
    return n < 1 ? 1u : static_cast<unsigned>(n);
}

unsigned ThreadPool::defaultSize() {
    const unsigned n = usableCores();
    return n < 2 ? 2 : n;
}

ThreadPool::ThreadPool(std::string name, unsigned threads) : name_(std::move(name)) {
    if (threads == 0) threads = defaultSize();
    workers_.reserve(threads);
    for (unsigned i = 0; i < threads; ++i) {
        workers_.emplace_back([this] { work(); });
        // Thread names are limited to 15 bytes.
        pthread_setname_np(workers_.back().native_handle(), name_.substr(0, 15).c_str());
    }
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : workers_) t.join();
}

void ThreadPool::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
    }
    wake_.notify_one();
}

bool ThreadPool::isWorkerThread() const {
    return currentPool == this;
}

void ThreadPool::waitIdle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && busy_ == 0; });
}

void ThreadPool::work() {
    currentPool = this;
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;  // stopping, and nothing left to do
            task = std::move(queue_.front());
            queue_.pop_front();
            // Counted under the same lock as the pop, so waitIdle() cannot see an empty queue
            // while the task just taken is still uncounted.
            ++busy_;
        }
        task();
        {
            std::lock_guard lock(mutex_);
            --busy_;
            if (queue_.empty() && busy_ == 0) idle_.notify_all();
        }
    }
}

}  // namespace zendrik
