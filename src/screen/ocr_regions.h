#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "base/image.h"

namespace zendrik {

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
    // A region more than one and a half times this high (points) is cut between its lines into
    // pieces about this high, so that several workers share a tall block of text.
    double pieceHeight = 200;
};

// The regions of `image` that hold anything but flat background, largest first; each is the
// bounding box of its ink with a margin, clipped to `within` (the whole image when empty). When the
// image knows its windows, each window's visible part is cut on its own (the pixels of the windows
// above it count as background) and the bare desktop around them is left out: a wallpaper's
// pattern or picture would otherwise join everything into one region. Ink is
// any step of more than a few luminance levels to the pixel on the left or above. A row (column)
// counts as free of ink when its ink covers at most a sliver of the region or nearly all of it, so
// the straight edge of a window or a title bar separates as a gap does. Regions never overlap; a
// flat image has none, and an image with ink everywhere (a patterned wallpaper) is one region.
// `decorations`, when given, receives for each region whether it lies in a window manager's frame
// around a client (a title bar): a window of the image's list followed by one inside it.
std::vector<PixelRect> textRegions(const Image& image, const RegionRules& rules = {}, PixelRect within = {},
                                   std::vector<bool>* decorations = nullptr);

// The first lines of `region` (one of the regions above), about `height` points high: its top
// rows down to the middle of the free rows between two lines nearest to that height, so that no
// line is cut. Nothing when the region is less than three times as high or holds no such rows
// there.
std::optional<PixelRect> leadingLines(const Image& image, const PixelRect& region, double height,
                                      double scale = 1);

}  // namespace zendrik
