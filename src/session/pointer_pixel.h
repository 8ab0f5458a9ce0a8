#pragma once

#include <optional>

#include "base/geometry.h"
#include "base/image.h"
#include "screen/screen_info.h"

namespace zendrik {

// Where a point in global coordinates lies in an image of the display `width` × `height` pixels
// (origin at the top left); nothing when the point is not on the display.
inline std::optional<PixelPoint> pixelUnder(const ScreenInfo& screen, Point at, int width, int height) {
    if (!screen.frame.contains(at) || screen.frame.width <= 0 || screen.frame.height <= 0)
        return std::nullopt;
    return PixelPoint{static_cast<int>((at.x - screen.frame.minX()) * width / screen.frame.width),
                      static_cast<int>((screen.frame.maxY() - at.y) * height / screen.frame.height)};
}

}  // namespace zendrik
