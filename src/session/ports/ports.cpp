/*
 * Orders displays, picks the one under a point and gives the height that converts between top-left
 * and bottom-left positions.
 */
#include <algorithm>
#include <cmath>

#include "session/ports/display_list.h"
#include "session/ports/input.h"
#include "session/ports/session_ports.h"

namespace zendrik {

namespace Screens {

std::vector<Display> ordered(std::vector<Display> displays) {
    std::stable_sort(displays.begin(), displays.end(), [](const Display& a, const Display& b) {
        // Displays sharing a left edge go by their top: of tops 1080 and 2160, 2160 comes first.
        // Full ties keep the caller's order.
        if (a.frame.minX() != b.frame.minX()) return a.frame.minX() < b.frame.minX();
        return a.frame.maxY() > b.frame.maxY();
    });
    return displays;
}

std::optional<Display> underPointer(const std::vector<Display>& displays, Point pointer) {
    for (const Display& d : displays)
        if (d.frame.contains(pointer)) return d;
    if (displays.empty()) return std::nullopt;
    return displays.front();
}

double primaryHeight(const std::vector<Display>& displays) {
    // With its bottom edge at y = 0, this display's height is also the coordinate of its top edge.
    for (const Display& d : displays)
        if (d.frame.x == 0 && d.frame.y == 0) return d.frame.height;
    return displays.empty() ? 0 : displays.front().frame.height;
}

ScreenInfo info(int index, const Display& display) {
    return ScreenInfo{index, display.frame, display.scale, display.displayID};
}

}  // namespace Screens

}  // namespace zendrik
