#pragma once

#include <cstdint>

#include "base/image.h"
#include "screen/ocr_engine.h"

namespace zendrik {

// The luminance of the rows [top, bottom) of `image` (full width), with light text on dark
// backgrounds turned dark on light. Each pixel follows the flat background it lies on or, for
// glyphs and thin lines, the nearest one: on a dark background it is inverted, so that background
// becomes white and its text dark at the same contrast; light backgrounds stay as they are, and an
// inverted background keeps a thin dark rim along a light one. Rows too few for any background
// (under about 15) fall back to inverting every pixel whose mean luminance over the surrounding
// `window` × `window` pixels is below 128. Rows are clamped to the image.
GrayImage prepareForRecognition(const Image& image, int top, int bottom, int window = 25);

// A 64-bit hash of the pixels of rows [top, bottom) (full width; row padding is ignored).
std::uint64_t pixelHash(const Image& image, int top, int bottom);

}  // namespace zendrik
