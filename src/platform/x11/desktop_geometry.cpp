/*
 * Converts positions and rectangles between device pixels and scaled points on a desktop whose
 * screens may differ in scale. Each conversion picks one screen, takes the offset from its origin,
 * scales it and adds the origin in the other space. Without screens, values pass through
 * unchanged.
 */
#include "platform/x11/desktop_geometry.h"

#include <cmath>
#include <limits>

namespace zendrik::x11 {

namespace {

// Zero inside the rectangle, else the straight-line distance to its nearest edge or corner.
double distance(const Rect& r, Point p) {
    const double dx = p.x < r.minX() ? r.minX() - p.x : (p.x >= r.maxX() ? p.x - r.maxX() : 0);
    const double dy = p.y < r.minY() ? r.minY() - p.y : (p.y >= r.maxY() ? p.y - r.maxY() : 0);
    return std::hypot(dx, dy);
}

// Pixels per point of a placement, along each axis.
double ratio(double pixels, double points) {
    return points > 0 && pixels > 0 ? pixels / points : 1;
}

}  // namespace

ScreenPlacement ScreenPlacement::ofQt(const Rect& pixels, double scale) {
    const double s = scale > 0 ? scale : 1;
    // Only the size is scaled; the origin keeps its pixel value. A width of 1366 at scale 1.5
    // rounds to 911 points, so conversions use the ratio of the two sizes instead of the scale
    // itself.
    return {pixels, Rect(pixels.x, pixels.y, std::round(pixels.width / s), std::round(pixels.height / s))};
}

DesktopGeometry::DesktopGeometry(std::vector<ScreenPlacement> screens, std::size_t primary)
    : screens_(std::move(screens)) {
    if (screens_.empty()) return;
    if (primary >= screens_.size()) primary = 0;
    primaryHeight_ = screens_[primary].points.maxY();
}

// Takes the nearest screen, not just a containing one, because unscaled origins leave gaps between
// screens in points. Null only when there are no screens.
const ScreenPlacement* DesktopGeometry::screenAt(Point p, bool inPixels) const {
    const ScreenPlacement* best = nullptr;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const ScreenPlacement& s : screens_) {
        const double d = distance(inPixels ? s.pixels : s.points, p);
        if (d < bestDistance) {
            best = &s;
            bestDistance = d;
        }
    }
    return best;
}

// With a screen at x 1920, 3840 pixels and 1920 points wide, pixel 2920 becomes 1920 + 1000 / 2 =
// 2420; toPixels turns 2420 back into 2920.
Point DesktopGeometry::toPoints(Point pixel) const {
    const ScreenPlacement* s = screenAt(pixel, true);
    if (!s) return pixel;
    return {s->points.x + (pixel.x - s->pixels.x) / ratio(s->pixels.width, s->points.width),
            s->points.y + (pixel.y - s->pixels.y) / ratio(s->pixels.height, s->points.height)};
}

Rect DesktopGeometry::toPoints(const Rect& pixels) const {
    // The centre decides, and that screen's ratio applies to the whole rectangle, so one reaching
    // over two screens keeps its proportions.
    const ScreenPlacement* s = screenAt({pixels.midX(), pixels.midY()}, true);
    if (!s) return pixels;
    const double rx = ratio(s->pixels.width, s->points.width), ry = ratio(s->pixels.height, s->points.height);
    return {s->points.x + (pixels.minX() - s->pixels.x) / rx,
            s->points.y + (pixels.minY() - s->pixels.y) / ry, std::abs(pixels.width) / rx,
            std::abs(pixels.height) / ry};
}

Point DesktopGeometry::toPixels(Point point) const {
    const ScreenPlacement* s = screenAt(point, false);
    if (!s) return point;
    return {s->pixels.x + (point.x - s->points.x) * ratio(s->pixels.width, s->points.width),
            s->pixels.y + (point.y - s->points.y) * ratio(s->pixels.height, s->points.height)};
}

Rect DesktopGeometry::toPixels(const Rect& points) const {
    const ScreenPlacement* s = screenAt({points.midX(), points.midY()}, false);
    if (!s) return points;
    const double rx = ratio(s->pixels.width, s->points.width), ry = ratio(s->pixels.height, s->points.height);
    return {s->pixels.x + (points.minX() - s->points.x) * rx,
            s->pixels.y + (points.minY() - s->points.y) * ry, std::abs(points.width) * rx,
            std::abs(points.height) * ry};
}

}  // namespace zendrik::x11
