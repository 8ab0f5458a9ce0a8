#pragma once

#include <cstdint>

#include "base/geometry.h"

namespace zendrik {

// One searched display: its number in the caller's list, its frame in global coordinates, its
// backing scale (pixels per point) and its display identifier.
struct ScreenInfo {
    int index = 0;
    Rect frame{0, 0, 1, 1};
    double scale = 1;
    std::uint32_t displayID = 0;

    static ScreenInfo placeholder() { return ScreenInfo{0, Rect{0, 0, 1, 1}, 1, 0}; }

    // From normalised display coordinates (fractions of the frame, origin bottom-left).
    Rect toGlobal(const Rect& r) const {
        return {frame.minX() + r.minX() * frame.width, frame.minY() + r.minY() * frame.height,
                r.width * frame.width, r.height * frame.height};
    }

    friend bool operator==(const ScreenInfo&, const ScreenInfo&) = default;
};

}  // namespace zendrik
