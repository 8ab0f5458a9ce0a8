#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/scheduler.h"
#include "base/thread_pool.h"

namespace zendrik {

// Serial queues by name, each a one-thread pool started on first use; for the schedulers.
class SerialQueues {
  public:
    SerialQueues() = default;
    ~SerialQueues();
    SerialQueues(const SerialQueues&) = delete;
    SerialQueues& operator=(const SerialQueues&) = delete;

    void post(std::string_view queue, Scheduler::Task task);
    // Waits until every queue has run all its tasks.
    void waitIdle();

  private:
    std::mutex mutex_;
    std::map<std::string, std::unique_ptr<ThreadPool>, std::less<>> queues_;
};

}  // namespace zendrik
