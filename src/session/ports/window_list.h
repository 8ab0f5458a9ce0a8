#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/geometry.h"

namespace zendrik {

// One top-level window of another application on screen.
struct WindowInfo {
    std::uint32_t id = 0;
    Rect frame;  // outer frame (decorations included) in global points
    std::int64_t pid = -1;
    friend bool operator==(const WindowInfo&, const WindowInfo&) = default;
};

// The windows on screen, from the capture adapter's snapshot of the top-level windows.
class WindowList {
  public:
    virtual ~WindowList() = default;
    // The on-screen top-level windows of other applications, bottom to top (Zendrik's own left out).
    // Blocks on the display server: called on the capture queue.
    virtual std::vector<WindowInfo> windows() = 0;
    // What kind of window it is (on X11 the class of WM_CLASS), "" when unknown; the page scroll
    // remembers how far one wheel click moves each kind. Blocks: called on the capture queue.
    virtual std::string windowClass(std::uint32_t id) = 0;
};

// The front-most window whose frame holds the point; nullptr when none does.
inline const WindowInfo* windowAt(const std::vector<WindowInfo>& windows, Point p) {
    for (auto it = windows.rbegin(); it != windows.rend(); ++it)
        if (it->frame.contains(p)) return &*it;
    return nullptr;
}

}  // namespace zendrik
