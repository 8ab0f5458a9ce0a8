#pragma once

#include <algorithm>
#include <cmath>

namespace zendrik {

// Points in global coordinates unless a name says otherwise: origin at the bottom-left corner of
// the primary display, y growing upwards.
struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    constexpr Rect() = default;
    constexpr Rect(double x_, double y_, double w, double h) : x(x_), y(y_), width(w), height(h) {}
    constexpr Rect(Point origin, Size size)
        : x(origin.x), y(origin.y), width(size.width), height(size.height) {}

    constexpr double minX() const { return width < 0 ? x + width : x; }
    constexpr double maxX() const { return width < 0 ? x : x + width; }
    constexpr double minY() const { return height < 0 ? y + height : y; }
    constexpr double maxY() const { return height < 0 ? y : y + height; }
    constexpr double midX() const { return (minX() + maxX()) / 2; }
    constexpr double midY() const { return (minY() + maxY()) / 2; }
    constexpr Point origin() const { return {x, y}; }
    constexpr Size size() const { return {width, height}; }
    constexpr double area() const { return std::abs(width * height); }
    constexpr bool isEmpty() const { return width == 0 || height == 0; }
    constexpr bool isNull() const { return std::isinf(x) || std::isinf(y); }

    // Half-open containment, as a point on the far edges belongs to the neighbour.
    constexpr bool contains(Point p) const {
        return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
    }
    constexpr bool contains(const Rect& r) const {
        return r.minX() >= minX() && r.maxX() <= maxX() && r.minY() >= minY() && r.maxY() <= maxY();
    }
    constexpr bool intersects(const Rect& r) const {
        return !isEmpty() && !r.isEmpty() && minX() < r.maxX() && r.minX() < maxX() && minY() < r.maxY() &&
               r.minY() < maxY();
    }
    // The overlap; an empty rectangle at the origin when there is none.
    constexpr Rect intersection(const Rect& r) const {
        if (!intersects(r)) return {};
        double x0 = std::max(minX(), r.minX()), y0 = std::max(minY(), r.minY());
        double x1 = std::min(maxX(), r.maxX()), y1 = std::min(maxY(), r.maxY());
        return {x0, y0, x1 - x0, y1 - y0};
    }
    // The smallest rectangle holding both; an empty operand does not count.
    constexpr Rect united(const Rect& r) const {
        if (isEmpty()) return r;
        if (r.isEmpty()) return *this;
        double x0 = std::min(minX(), r.minX()), y0 = std::min(minY(), r.minY());
        double x1 = std::max(maxX(), r.maxX()), y1 = std::max(maxY(), r.maxY());
        return {x0, y0, x1 - x0, y1 - y0};
    }
    constexpr Rect insetBy(double dx, double dy) const {
        return {minX() + dx, minY() + dy, std::abs(width) - 2 * dx, std::abs(height) - 2 * dy};
    }
    constexpr Rect offsetBy(double dx, double dy) const { return {x + dx, y + dy, width, height}; }

    friend bool operator==(const Rect&, const Rect&) = default;
};

// Each value rounded to a multiple of `step`: for printing, without the noise of the arithmetic
// (146.0000000000001).
inline Rect rounded(const Rect& r, double step) {
    auto round = [step](double v) { return std::round(v / step) * step; };
    return {round(r.x), round(r.y), round(r.width), round(r.height)};
}

// Converts between the bottom-left and the top-left global conventions; its own inverse.
constexpr Rect flipY(const Rect& r, double primaryHeight) {
    return {r.minX(), primaryHeight - r.maxY(), std::abs(r.width), std::abs(r.height)};
}
constexpr Point flipY(Point p, double primaryHeight) {
    return {p.x, primaryHeight - p.y};
}

}  // namespace zendrik
