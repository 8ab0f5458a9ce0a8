#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "base/scheduler.h"
#include "base/serial_queues.h"
#include "base/thread_pool.h"

namespace zendrik {

// A scheduler for programs without a GUI event loop: the thread that calls run() is the main
// queue; background work goes to a thread pool named "zendrik.ocr".
class LoopScheduler final : public Scheduler {
  public:
    explicit LoopScheduler(unsigned backgroundThreads = 0);
    ~LoopScheduler() override;

    void postMain(Task task) override;
    WorkItemPtr postMainAfter(Seconds delay, Task task) override;
    void postBackground(Task task) override;
    void postSerial(std::string_view queue, Task task) override;
    double now() const override;
    bool isMainThread() const override;

    // Serves the main queue on the calling thread until quit() is called.
    void run();
    void quit();
    // Waits until the background pool and the serial queues have finished every queued task.
    // Called before the objects the tasks use are destroyed.
    void drainBackground();

  private:
    struct Timer {
        WorkItemPtr item;
        Task task;
    };
    std::mutex mutex_;
    std::condition_variable wake_;
    std::multimap<double, Timer> timers_;  // due time -> timer, in posting order for equal times
    bool quit_ = false;
    std::thread::id mainThread_;
    std::unique_ptr<ThreadPool> pool_;
    std::unique_ptr<SerialQueues> serial_ = std::make_unique<SerialQueues>();
};

}  // namespace zendrik
