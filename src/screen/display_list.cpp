/*
 * Puts the platform's screens in a fixed order and answers which one holds the pointer, which
 * identifier it has and how high the primary one is. The overloads taking a port only fetch its
 * current values and pass them on.
 */
#include "screen/display_list.h"

#include <algorithm>
#include <limits>

namespace zendrik {

ScreenInfo ScreenInfo::of(int index, const PlatformScreen& screen) {
    return ScreenInfo{index, screen.frame, screen.scale, Displays::displayID(screen)};
}

namespace Displays {

std::uint32_t displayID(const PlatformScreen& screen) {
    if (!screen.screenNumber) return 0;
    std::int64_t n = *screen.screenNumber;
    // A plain cast would wrap, turning 4294967297 into 1, the number of another display.
    if (n < 0 || n > std::numeric_limits<std::uint32_t>::max()) return 0;
    return static_cast<std::uint32_t>(n);
}

// Left to right, then the larger top edge first; screens equal in both keep the order they came
// in.
std::vector<PlatformScreen> ordered(std::vector<PlatformScreen> screens) {
    std::stable_sort(screens.begin(), screens.end(), [](const PlatformScreen& a, const PlatformScreen& b) {
        if (a.frame.minX() != b.frame.minX()) return a.frame.minX() < b.frame.minX();
        return a.frame.maxY() > b.frame.maxY();
    });
    return screens;
}

std::vector<PlatformScreen> ordered(const DisplayListPort& port) {
    return ordered(port.screens());
}

std::optional<PlatformScreen> underMouse(const std::vector<PlatformScreen>& screens,
                                         const std::optional<PlatformScreen>& main, Point p) {
    for (const auto& s : screens) {
        const Rect& f = s.frame;
        // Half-open ranges give a shared edge to one screen: x = 1920 belongs to the right-hand
        // one, y = 1080 to the one ending there.
        if (p.x >= f.minX() && p.x < f.maxX() && p.y > f.minY() && p.y <= f.maxY()) return s;
    }
    return main;
}

std::optional<PlatformScreen> underMouse(const DisplayListPort& port) {
    return underMouse(port.screens(), port.mainScreen(), port.mouseLocation());
}

double primaryHeight(const std::vector<PlatformScreen>& screens) {
    // The primary screen is the one at the origin, wherever it stands in the list.
    for (const auto& s : screens) {
        if (s.frame.x == 0 && s.frame.y == 0) return s.frame.height;
    }
    return screens.empty() ? 0 : screens.front().frame.height;
}

double primaryHeight(const DisplayListPort& port) {
    return port.primaryHeight();
}

}  // namespace Displays

double DisplayListPort::primaryHeight() const {
    return Displays::primaryHeight(screens());
}
}  // namespace zendrik
