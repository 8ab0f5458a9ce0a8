#pragma once

#include <memory>
#include <thread>

#include "base/scheduler.h"
#include "base/serial_queues.h"
#include "base/thread_pool.h"

namespace zendrik::app {

// The scheduler of the desktop app: the main queue is Qt's GUI thread, background work goes to
// the "zendrik.ocr" pool. Create it on the GUI thread after the QApplication.
class QtScheduler final : public Scheduler {
  public:
    explicit QtScheduler(unsigned backgroundThreads = 0);
    ~QtScheduler() override;

    void postMain(Task task) override;
    WorkItemPtr postMainAfter(Seconds delay, Task task) override;
    void postBackground(Task task) override;
    void postSerial(std::string_view queue, Task task) override;
    double now() const override;
    bool isMainThread() const override;

    // Waits until the background pool and the serial queues have finished every queued task.
    // Called before the objects the tasks use are destroyed.
    void drainBackground() {
        serial_->waitIdle();
        pool_->waitIdle();
    }

  private:
    std::thread::id mainThread_;
    std::unique_ptr<ThreadPool> pool_;
    std::unique_ptr<SerialQueues> serial_ = std::make_unique<SerialQueues>();
};

}  // namespace zendrik::app
