#pragma once

#include <cmath>
#include <cstdint>

#include "base/geometry.h"

namespace zendrik {

struct PlatformScreen;

// One searched display: its number in the caller's list, its frame in global coordinates, its
// backing scale (pixels per point) and its display identifier.
struct ScreenInfo {
    int index = 0;
    Rect frame{0, 0, 1, 1};
    double scale = 1;
    std::uint32_t displayID = 0;

    // From a display of the desktop's list (display_list.h): its frame, scale and identifier.
    static ScreenInfo of(int index, const PlatformScreen& screen);

    static ScreenInfo placeholder() { return ScreenInfo{0, Rect{0, 0, 1, 1}, 1, 0}; }

    // From normalised display coordinates (fractions of the frame, origin bottom-left).
    Rect toGlobal(const Rect& r) const {
        return {frame.minX() + r.minX() * frame.width, frame.minY() + r.minY() * frame.height,
                r.width * frame.width, r.height * frame.height};
    }

    // A box in global coordinates on this display as X draws it: pixels of the root window, origin
    // at the top left, y down. The display's top-left corner is where the root window has it (its
    // position is not scaled), the box's offset from that corner is scaled by `scale`.
    // `primaryHeight` is the height the global coordinates were flipped with.
    Rect toRootPixels(const Rect& global, double primaryHeight) const {
        const double left = frame.minX(), top = primaryHeight - frame.maxY();
        return {left + (global.minX() - left) * scale, top + (frame.maxY() - global.maxY()) * scale,
                std::abs(global.width) * scale, std::abs(global.height) * scale};
    }

    // The size of a full-resolution image of the display: frame × scale, truncated.
    int pixelWidth() const { return static_cast<int>(frame.width * scale); }
    int pixelHeight() const { return static_cast<int>(frame.height * scale); }

    friend bool operator==(const ScreenInfo&, const ScreenInfo&) = default;
};

}  // namespace zendrik
