#pragma once

#include <vector>

#include "base/geometry.h"
#include "base/image.h"

namespace zendrik::bench {

// The image as a screen copy on a wlroots compositor has it while the search's overlay shows:
// the overlay of the app (drawn by its own highlight view, fills within 35 %) over every fourth
// of `words` (top-left points; the first of them the current match), composited as the compositor
// does; with `undo`, then taken out again as the capture does (undoOverlay).
Image underOverlay(const Image& image, const std::vector<Rect>& words, double scale, bool undo);

}  // namespace zendrik::bench
