/*
 * Computes the geometry of the magnified preview: which image pixels to show, where they land in
 * the view and where the outlines go. drawing() is the full path: cropRect() picks the crop using
 * zoom() and pixelsPerPoint(), then viewRect() carries each box through that same crop, so
 * outlines and picture stay aligned. Image rows run downwards while frames and views run upwards,
 * so the vertical axis is flipped on the way in and again on the way out. Nothing is kept between
 * calls.
 */
#include "preview/loupe.h"

#include <algorithm>
#include <cmath>

namespace zendrik::Loupe {

namespace {

Rect unionOf(const std::vector<Rect>& boxes) {
    Rect u;
    for (const Rect& b : boxes) u = u.united(b);
    return u;
}

}  // namespace

double pixelsPerPoint(Size imageSize, const Rect& screenFrame, double scale) {
    const double s = scale > 0 ? scale : 1;
    const double fw = std::abs(screenFrame.width);
    if (fw > 0 && imageSize.width > 0) {
        const double measured = imageSize.width / fw;
        // An image 2880 wide over a frame 1440 wide measures 2, which replaces a stated 1. At 2890
        // it measures about 2.007, within 1 % of a stated 2, so rounding in the capture size
        // changes nothing.
        if (std::abs(measured - s) > 0.01 * s) return measured;
    }
    return s;
}

double zoom(const std::vector<Rect>& boxes, Size viewSize) {
    double tallest = 0;
    for (const Rect& b : boxes) tallest = std::max(tallest, std::abs(b.height));
    if (boxes.empty() || tallest <= 0) return minZoom;
    // A tallest box of 14 gives 28 / 14 = 2; one of 5 gives 5.6, held to 4; one of 40 gives 0.7,
    // raised to 1.5.
    double z = std::clamp(textHeight / tallest, minZoom, maxZoom);
    const Rect u = unionOf(boxes);
    const double uw = std::abs(u.width), uh = std::abs(u.height);
    if (uw > 0) z = std::min(z, (viewSize.width - 2 * margin.width) / uw);
    if (uh > 0) z = std::min(z, (viewSize.height - 2 * margin.height) / uh);
    // Boxes 400 wide in a view 340 wide would need (340 - 40) / 400 = 0.75. The result is 1
    // instead, and the boxes then reach beyond the view.
    return std::max(z, 1.0);
}

Rect cropRect(Size imageSize, const Rect& frame, double scale, const std::vector<Rect>& boxes,
              Size viewSize) {
    if (viewSize.width <= 0 || viewSize.height <= 0 || imageSize.width <= 0 || imageSize.height <= 0)
        return {};
    const double p = pixelsPerPoint(imageSize, frame, scale);
    const double z = zoom(boxes, viewSize);
    double cx = imageSize.width / 2, cy = imageSize.height / 2;
    if (!boxes.empty()) {
        const Rect u = unionOf(boxes);
        cx = p * (u.midX() - frame.minX());
        // Image rows count from the top, so the distance is taken down from the frame's upper
        // edge.
        cy = p * (frame.maxY() - u.midY());
    }
    const double w = p * viewSize.width / z, h = p * viewSize.height / z;
    auto origin = [](double centre, double size, double image) {
        // The clamp needs image > size, or its upper bound would fall below 0. A smaller image
        // gets a negative origin: 200 pixels in a crop of 300 start at -50, leaving 50 free on
        // both sides.
        if (image > size) return std::clamp(std::round(centre - size / 2), 0.0, image - size);
        return (image - size) / 2;
    };
    return {origin(cx, w, imageSize.width), origin(cy, h, imageSize.height), w, h};
}

Rect viewRect(const Rect& r, const Rect& crop, const Rect& frame, double p, Size view) {
    const double sx = view.width / crop.width, sy = view.height / crop.height;
    const double x = sx * (p * (r.minX() - frame.minX()) - crop.minX());
    // The sum in brackets is the box's lower edge in image pixels, counted down from the top.
    // Taking it from the view's height gives the lower edge counted upwards.
    const double y =
        view.height - sy * (p * (frame.maxY() - r.maxY()) + p * std::abs(r.height) - crop.minY());
    return {x, y, sx * p * std::abs(r.width), sy * p * std::abs(r.height)};
}

std::optional<Drawing> drawing(Size imageSize, const Rect& frame, double scale,
                               const std::vector<Rect>& boxes, Size view) {
    if (view.width <= 0 || view.height <= 0 || imageSize.width <= 0 || imageSize.height <= 0)
        return std::nullopt;
    Drawing d;
    d.crop = cropRect(imageSize, frame, scale, boxes, view);
    if (d.crop.width <= 0 || d.crop.height <= 0) return std::nullopt;
    // The crop grown by 2 pixels, out to whole pixels, inside the image: smoothing at the view's
    // edges then samples real neighbours.
    const double x0 = std::max(0.0, std::floor(d.crop.minX() - 2));
    const double y0 = std::max(0.0, std::floor(d.crop.minY() - 2));
    const double x1 = std::min(imageSize.width, std::ceil(d.crop.maxX() + 2));
    const double y1 = std::min(imageSize.height, std::ceil(d.crop.maxY() + 2));
    if (!(x1 > x0) || !(y1 > y0)) return std::nullopt;
    d.part = {x0, y0, x1 - x0, y1 - y0};
    const double sx = view.width / d.crop.width, sy = view.height / d.crop.height;
    // The part usually starts outside the view: with a crop from 50, 100 wide, in a view 200 wide,
    // a part from 48 lands at 2 * (48 - 50) = -4.
    d.partInView = {sx * (d.part.minX() - d.crop.minX()),
                    view.height - sy * (d.part.minY() - d.crop.minY() + d.part.height), sx * d.part.width,
                    sy * d.part.height};
    const double p = pixelsPerPoint(imageSize, frame, scale);
    for (const Rect& b : boxes) d.marks.push_back(viewRect(b, d.crop, frame, p, view).insetBy(-3, -2));
    return d;
}

}  // namespace zendrik::Loupe
