#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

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

// The serial queues for work that blocks on something outside the process. Each runs its tasks one
// at a time in posting order on a thread of its own, so a peer that hangs (a browser that does not
// answer, an application whose accessibility calls time out) holds up only its own queue, never the
// threads that feed recognition.
namespace Queues {
inline constexpr std::string_view capture = "zendrik.capture";   // X server round trips of captures
inline constexpr std::string_view accessibility = "zendrik.ax";  // accessibility reads
inline constexpr std::string_view browser = "zendrik.browser";   // browser bridge sockets
// Details of one tab for the preview: a slow answer does not hold up the tab search.
inline constexpr std::string_view browserDetails = "zendrik.browser.details";
inline constexpr std::string_view watch = "zendrik.watch";  // change watchers' set-up
inline constexpr std::string_view input = "zendrik.input";  // synthetic input (waits for keys)
// Recognition while the bar is closed; its thread runs only when the machine has nothing else to do.
inline constexpr std::string_view idle = "zendrik.idle";
}  // namespace Queues

// The main queue, its timers, a monotonic clock, the background pool "zendrik.ocr" and the serial
// queues of Queues. All session state lives on the main queue; background work posts its result
// back with postMain.
class Scheduler {
  public:
    using Task = std::function<void()>;
    using Seconds = std::chrono::duration<double>;

    virtual ~Scheduler() = default;

    // Runs the task on the main queue, after the tasks already queued.
    virtual void postMain(Task task) = 0;
    // Runs the task on the main queue once the delay has passed, unless cancelled first.
    virtual WorkItemPtr postMainAfter(Seconds delay, Task task) = 0;
    // Runs the task on the background pool "zendrik.ocr" (never the main thread), in posting order
    // as workers come free. The pool is sized by the cores the process may use; its tasks compute
    // or wait for recognition, never for a socket or another process.
    virtual void postBackground(Task task) = 0;
    // Runs the task on the serial queue named `queue` (one of Queues), never the main thread.
    virtual void postSerial(std::string_view queue, Task task) = 0;
    // Monotonic time in seconds; only differences mean something.
    virtual double now() const = 0;
    virtual bool isMainThread() const = 0;

    // The instance the application installed; set once at start-up (tests install a fake).
    static Scheduler& shared();
    static void setShared(Scheduler* scheduler);
};

}  // namespace zendrik
