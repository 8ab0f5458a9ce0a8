#pragma once

#include <vector>

#include "base/geometry.h"

namespace zendrik::x11 {

// One screen as the X server has it (root pixels) and as the toolkit places it (points, top-left
// origin). On X11 Qt keeps a screen's top-left corner at its root position and divides its size by
// the device pixel ratio, so at a scale of 2 the screens' points are not the root's pixels halved.
struct ScreenPlacement {
    Rect pixels;
    Rect points;

    // The placement Qt gives a screen of this root rectangle at this scale.
    static ScreenPlacement ofQt(const Rect& pixels, double scale);

    friend bool operator==(const ScreenPlacement&, const ScreenPlacement&) = default;
};

// The one conversion between root pixels (what the X server, XTest, AT-SPI, window lists and
// panels' struts speak) and global points (bottom-left origin, y up; the views, display frames and
// text boxes). A position converts through the screen it lies on, else the nearest screen; a
// rectangle through the screen of its centre. The flip height is the bottom edge, in points, of
// the primary display, which therefore sits at y = 0: every flip between the top-left and the
// bottom-left conventions uses it, whether or not any monitor starts at the root's corner.
class DesktopGeometry {
  public:
    // No screens: pixels are points, flip height 0.
    DesktopGeometry() = default;
    // `primary` indexes `screens` (out of range: the first).
    DesktopGeometry(std::vector<ScreenPlacement> screens, std::size_t primary);

    double primaryHeight() const { return primaryHeight_; }
    const std::vector<ScreenPlacement>& screens() const { return screens_; }

    // Root pixels ↔ top-left points.
    Point toPoints(Point pixel) const;
    Rect toPoints(const Rect& pixels) const;
    Point toPixels(Point point) const;
    Rect toPixels(const Rect& points) const;

    // Root pixels ↔ global points.
    Rect globalFromPixels(const Rect& pixels) const { return flipY(toPoints(pixels), primaryHeight_); }
    Point globalFromPixels(Point pixel) const { return flipY(toPoints(pixel), primaryHeight_); }
    Rect pixelsFromGlobal(const Rect& global) const { return toPixels(flipY(global, primaryHeight_)); }
    Point pixelsFromGlobal(Point global) const { return toPixels(flipY(global, primaryHeight_)); }

    friend bool operator==(const DesktopGeometry&, const DesktopGeometry&) = default;

  private:
    // The screen a position lies on (by its pixels or by its points), else the nearest; null
    // without screens.
    const ScreenPlacement* screenAt(Point p, bool inPixels) const;

    std::vector<ScreenPlacement> screens_;
    double primaryHeight_ = 0;
};

}  // namespace zendrik::x11
