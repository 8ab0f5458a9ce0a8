/*
 * Maps each queue name to a one-thread pool, created under the mutex by the first post to that
 * name and kept until destruction.
 */
#include "base/serial_queues.h"

#include <vector>

namespace zendrik {

SerialQueues::~SerialQueues() {
    // Destroying a pool waits for its tasks, so it happens outside the mutex: a task calling
    // post() meanwhile would otherwise wait for a lock its joiner holds.
    std::map<std::string, std::unique_ptr<ThreadPool>, std::less<>> queues;
    {
        std::lock_guard lock(mutex_);
        queues.swap(queues_);
    }
    queues.clear();  // each pool runs what is queued, then joins its thread
}

void SerialQueues::post(std::string_view queue, Scheduler::Task task) {
    ThreadPool* pool = nullptr;
    {
        std::lock_guard lock(mutex_);
        auto it = queues_.find(queue);
        if (it == queues_.end())
            it = queues_.emplace(std::string(queue), std::make_unique<ThreadPool>(std::string(queue), 1))
                     .first;
        pool = it->second.get();
    }
    pool->post(std::move(task));
}

void SerialQueues::waitIdle() {
    std::vector<ThreadPool*> pools;
    {
        std::lock_guard lock(mutex_);
        for (auto& [name, pool] : queues_) pools.push_back(pool.get());
    }
    for (ThreadPool* p : pools) p->waitIdle();
}

}  // namespace zendrik
