#pragma once

#include <cstdint>
#include <vector>

#include "base/image.h"

namespace zendrik {

// A rectangle of an image in pixels, row 0 at the top; right and bottom exclusive.
struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    int right() const { return x + width; }
    int bottom() const { return y + height; }
    bool isEmpty() const { return width <= 0 || height <= 0; }
    long long area() const { return static_cast<long long>(width) * height; }
    bool intersects(const PixelRect& r) const {
        return x < r.right() && r.x < right() && y < r.bottom() && r.y < bottom();
    }
    PixelRect intersected(const PixelRect& r) const;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// How an image is cut into the regions that recognition reads one by one.
struct RegionRules {
    // Pixels per point of the image: the gaps below are in points.
    double scale = 1;
    // Rows (columns) without ink at least this many points high (wide) separate two regions. Lines
    // of one paragraph and the columns of a terminal listing stay together; panels, windows,
    // paragraphs and the cells of a table part.
    double rowGap = 10;
    double columnGap = 20;
    // Regions whose ink is smaller than this (points) in either direction are dropped: rules, dots,
    // the corners of frames.
    double minInk = 5;
    // Blank points kept around a region's ink, where the gap leaves room.
    double margin = 4;
};

// The regions of `image` that hold anything but flat background, largest first; each is the
// bounding box of its ink with a margin, clipped to `within` (the whole image when empty). Ink is
// any step of more than a few luminance levels to the pixel on the left or above. A row (column)
// counts as free of ink when its ink covers at most a sliver of the region or nearly all of it, so
// the straight edge of a window or a title bar separates as a gap does. Regions never overlap; a
// flat image has none, and an image with ink everywhere (a patterned wallpaper) is one region.
std::vector<PixelRect> textRegions(const Image& image, const RegionRules& rules = {}, PixelRect within = {});

}  // namespace zendrik
