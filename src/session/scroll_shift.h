#pragma once

#include <optional>

#include "base/geometry.h"
#include "base/image.h"

namespace zendrik {

// How far the content of a part of the screen moved up (positive) or down (negative) between two
// captures, in pixel rows; 0 when it did not move, or when nothing in it can tell (flat or
// changed beyond recognition). `area` is in pixels of the images (top-left origin) and is clipped to
// them; both images must have the same size.
//
// The area is downscaled across: each row becomes the mean luminance of 16 column blocks. A row
// with little contrast says nothing and is not counted; a row that reads the same before and after
// stands still (title bars, toolbars, status lines) and is left out. A shift is judged by the moving
// rows of the overlap: those that match their counterpart, less three for each that does not. The
// best one wins if at least 80 % of its rows (and 8 or more) match.
int verticalShift(const Image& before, const Image& after, const Rect& area, int maxShift);

}  // namespace zendrik
