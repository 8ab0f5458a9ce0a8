#pragma once

#include <optional>
#include <vector>

#include "base/geometry.h"

namespace zendrik {

// How the loupe magnifies a part of a captured picture. Image coordinates are pixels with the
// origin at the image's top-left; boxes and frames are points, y up; view rectangles are the
// view's points, y up.
namespace Loupe {

inline constexpr double textHeight = 28;  // the height a line of matched text should reach, magnified
inline constexpr double minZoom = 1.5;
inline constexpr double maxZoom = 4;
inline constexpr Size margin{20, 6};  // kept free around the outlined boxes

// The image's pixels per point: the stated scale (1 when not positive), unless the image's width
// over the frame's differs from it by more than 1 %, which wins (a display captured at another
// resolution than it reports).
double pixelsPerPoint(Size imageSize, const Rect& screenFrame, double scale);
// The magnification for the boxes in a view of this size: the tallest box reaches textHeight,
// within minZoom…maxZoom, then reduced until the union of the boxes fits inside the margins, and
// never below 1. No boxes: minZoom.
double zoom(const std::vector<Rect>& boxes, Size viewSize);
// The part of the image (pixels) the view shows: centred on the boxes, held inside the image along
// each axis where the image is larger than the crop, else centring the image. Empty when the
// view or the image has no size.
Rect cropRect(Size imageSize, const Rect& screenFrame, double scale, const std::vector<Rect>& boxes,
              Size viewSize);
// A rectangle of the frame's coordinates in the view (y up), for a crop drawn onto the whole view.
Rect viewRect(const Rect& rect, const Rect& crop, const Rect& screenFrame, double pixelsPerPoint,
              Size viewSize);

// What one render draws.
struct Drawing {
    Rect crop;                // image pixels mapped onto the whole view
    Rect part;                // the image pixels drawn: the crop grown by 2, whole pixels, inside the image
    Rect partInView;          // where `part` lands, view points, y up
    std::vector<Rect> marks;  // the outlines: each box in the view, grown by 3 left and right, 2 up and down
};
inline constexpr double markCornerRadius = 5;
// Nothing when the view or the image has no size or the crop is empty.
std::optional<Drawing> drawing(Size imageSize, const Rect& screenFrame, double scale,
                               const std::vector<Rect>& boxes, Size viewSize);

}  // namespace Loupe

}  // namespace zendrik
