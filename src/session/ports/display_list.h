#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/geometry.h"
#include "screen/screen_info.h"

namespace zendrik {

// One physical display as the desktop reports it, in global points (bottom-left origin, y up).
struct Display {
    Rect frame;
    // The part of the frame not taken by panels and docks (the work area); the bar opens under its top.
    Rect visibleFrame;
    double scale = 1;
    std::uint32_t displayID = 0;

    friend bool operator==(const Display&, const Display&) = default;
};

namespace Screens {
double primaryHeight(const std::vector<Display>& displays);
}  // namespace Screens

// The displays of the desktop and the pointer.
class DisplayList {
  public:
    virtual ~DisplayList() = default;

    // Every display in the platform's order, the main (primary) display first. Called when a
    // session opens and by the page-scroll and copy helpers; the controller orders them itself.
    virtual std::vector<Display> displays() const = 0;
    // The pointer location in global points. Called when a session opens (display under the
    // pointer), on a page scroll without a current match and on every user scroll.
    virtual Point pointerLocation() const = 0;
    // The height that turns top-left positions (accessibility, window lists, input) into global
    // points and back: the top edge of the primary display, which sits at y = 0. By default the
    // height of the display at the origin (Screens::primaryHeight).
    virtual double primaryHeight() const { return Screens::primaryHeight(displays()); }
};

// Pure helpers over a display list, shared by the controller and the one-shot scan.
namespace Screens {

// Sorted by the left edge, then the higher top edge first.
std::vector<Display> ordered(std::vector<Display> displays);
// The first display (platform order) whose frame holds the point, else the main display.
std::optional<Display> underPointer(const std::vector<Display>& displays, Point pointer);
// Height of the display at the origin (0, 0), else of the first display; 0 without displays.
double primaryHeight(const std::vector<Display>& displays);
// The searched display with the given index in the caller's list.
ScreenInfo info(int index, const Display& display);

}  // namespace Screens

}  // namespace zendrik
