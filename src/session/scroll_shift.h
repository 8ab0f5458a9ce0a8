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
// with little contrast says nothing and is not counted. For every shift up to `maxShift` rows the
// rows that match their counterpart are counted; the shift matched by the most rows wins when it
// is matched by clearly more rows than standing still (static parts such as title bars and scroll
// bars match only there) and by at least a quarter of the telling rows.
int verticalShift(const Image& before, const Image& after, const Rect& area, int maxShift);

}  // namespace zendrik
