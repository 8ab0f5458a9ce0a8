#pragma once

#include <functional>
#include <memory>

#include "base/geometry.h"
#include "screen/screen_info.h"

namespace zendrik {

// Watches one display and reports the part of it that changed.
class ChangeWatcher {
  public:
    virtual ~ChangeWatcher() = default;
    // Starts watching, asynchronously; returns at once. Called when a session opens with live
    // updates on.
    virtual void start() = 0;
    // Stops watching; no report reaches the callback afterwards. Called when the session closes.
    virtual void stop() = 0;
};

// Called with the display's index and the changed region in display fractions: x and width of
// the display width, y and height of its height, y measured from the top edge downwards. Always
// delivered on the main queue.
using ChangeCallback = std::function<void(int screen, Rect region)>;

class ChangeWatchers {
  public:
    virtual ~ChangeWatchers() = default;
    // A new, not yet started watcher for the display. Called once per display when a session
    // opens with live updates on.
    virtual std::unique_ptr<ChangeWatcher> make(const ScreenInfo& screen, ChangeCallback onChange) = 0;
};

}  // namespace zendrik
