#pragma once

#include <cstdint>

#include "base/image.h"
#include "screen/ocr_engine.h"

namespace zendrik {

// The luminance of the rows [top, bottom) of `image` (full width), with light text on dark
// backgrounds turned dark on light: a pixel is inverted when most of the surrounding `window` ×
// `window` pixels are dark (luminance below 128) once strokes thinner than about 5 pixels are left
// out, so dark regions are inverted up to their edges and no further. Rows are clamped to the image.
GrayImage prepareForRecognition(const Image& image, int top, int bottom, int window = 25);

// A 64-bit hash of the pixels of rows [top, bottom) (full width; row padding is ignored).
std::uint64_t pixelHash(const Image& image, int top, int bottom);

}  // namespace zendrik
