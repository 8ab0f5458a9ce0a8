#pragma once

#include <optional>
#include <string>

#include "base/image.h"

namespace zendrik {

// Images larger than this are refused from their header, before any pixel is read.
inline constexpr long long kMaxImageSide = 16384;
inline constexpr long long kMaxImagePixels = 100'000'000;

// Reads an image file (PNG, JPEG, TIFF, BMP, PNM, WebP: whatever Leptonica reads) into a BGRA
// image. Nothing, with the reason in `error`, when the file cannot be read, is not an image, is
// damaged or is larger than the limits above. The image libraries print nothing.
std::optional<Image> readImageFile(const std::string& path, std::string* error = nullptr);

}  // namespace zendrik
