#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

namespace zendrik::input {

// Reports every scroll-wheel click on other applications' windows (XInput 2 raw button events 4–7
// on the root window; clicks while the pointer is over a window of this process are left out), on
// a connection and thread of its own so that Qt's own input selection stays as it is. `onScroll`
// runs on that thread; callers hop to their main queue.
class X11ScrollMonitor {
  public:
    X11ScrollMonitor() = default;
    ~X11ScrollMonitor();
    X11ScrollMonitor(const X11ScrollMonitor&) = delete;
    X11ScrollMonitor& operator=(const X11ScrollMonitor&) = delete;

    // Replaces a running monitor. False when the server has no XInput 2 (then nothing is reported).
    bool start(std::function<void()> onScroll);
    // No call reaches the callback after this returns.
    void stop();
    bool running() const { return thread_.joinable(); }

  private:
    std::thread thread_;
    int wakeFd_ = -1;
};

}  // namespace zendrik::input
