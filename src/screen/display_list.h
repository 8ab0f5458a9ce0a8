#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/geometry.h"
#include "screen/screen_info.h"

namespace zendrik {

// One display as the desktop lists it.
struct PlatformScreen {
    Rect frame;                                // global coordinates (bottom-left origin, y up)
    Rect visibleFrame;                         // the frame less panels and docks
    double scale = 1;                          // device pixels per point
    std::optional<std::int64_t> screenNumber;  // the desktop's number for it, when it has one
    std::string name;                          // e.g. the RandR monitor name

    friend bool operator==(const PlatformScreen&, const PlatformScreen&) = default;
};

// The display-list port: what the desktop says about its displays and the pointer.
class DisplayListPort {
  public:
    virtual ~DisplayListPort() = default;
    // Every display, in the desktop's own order.
    virtual std::vector<PlatformScreen> screens() const = 0;
    // The main display (the primary monitor); nothing without displays.
    virtual std::optional<PlatformScreen> mainScreen() const = 0;
    // The pointer in global coordinates.
    virtual Point mouseLocation() const = 0;
    // The height that turns the desktop's top-left positions into global coordinates and back,
    // the one every conversion uses: the top edge of the primary display, which sits at y = 0.
    // By default the height of the display at the origin (Displays::primaryHeight).
    virtual double primaryHeight() const;
};

// Helpers over the display list.
namespace Displays {

// The display identifier: the desktop's screen number as an unsigned 32-bit value; 0 when it has
// none or the number does not fit.
std::uint32_t displayID(const PlatformScreen& screen);
// Sorted by the left edge; equal left edges by the top edge (largest y), the higher one first.
std::vector<PlatformScreen> ordered(std::vector<PlatformScreen> screens);
std::vector<PlatformScreen> ordered(const DisplayListPort& port);
// The first display in the desktop's order whose frame holds the point (left and bottom edges
// excluded at the bottom, the top edge included: the unflipped rule), else the main display.
std::optional<PlatformScreen> underMouse(const std::vector<PlatformScreen>& screens,
                                         const std::optional<PlatformScreen>& main, Point mouse);
std::optional<PlatformScreen> underMouse(const DisplayListPort& port);
// The height of the first display whose frame origin is (0, 0), else of the first display; 0
// without displays. (That is the flip height only where the primary display starts at the
// desktop's top edge; a port that knows better says so through DisplayListPort::primaryHeight.)
double primaryHeight(const std::vector<PlatformScreen>& screens);
// The port's own flip height.
double primaryHeight(const DisplayListPort& port);

}  // namespace Displays

}  // namespace zendrik
