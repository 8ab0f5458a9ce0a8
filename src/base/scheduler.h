#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace zendrik {

// A piece of delayed work that can be cancelled before it runs.
class WorkItem {
  public:
    void cancel() { cancelled_.store(true); }
    bool isCancelled() const { return cancelled_.load(); }

  private:
    std::atomic<bool> cancelled_{false};
};
using WorkItemPtr = std::shared_ptr<WorkItem>;

// The main queue, its timers, a monotonic clock, and the background pool "zendrik.ocr".
// All session state lives on the main queue; background work posts its result back with postMain.
class Scheduler {
  public:
    using Task = std::function<void()>;
    using Seconds = std::chrono::duration<double>;

    virtual ~Scheduler() = default;

    // Runs the task on the main queue, after the tasks already queued.
    virtual void postMain(Task task) = 0;
    // Runs the task on the main queue once the delay has passed, unless cancelled first.
    virtual WorkItemPtr postMainAfter(Seconds delay, Task task) = 0;
    // Runs the task on the background pool "zendrik.ocr" (never the main thread).
    virtual void postBackground(Task task) = 0;
    // Monotonic time in seconds; only differences mean something.
    virtual double now() const = 0;
    virtual bool isMainThread() const = 0;

    // The instance the application installed; set once at start-up (tests install a fake).
    static Scheduler& shared();
    static void setShared(Scheduler* scheduler);
};

}  // namespace zendrik
