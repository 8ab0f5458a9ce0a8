#pragma once

#include <optional>
#include <string>

#include "base/image.h"

namespace zendrik {

// Reads an image file (PNG, JPEG, TIFF, BMP, PNM, WebP: whatever Leptonica reads) into a BGRA
// image. Nothing, with the reason in `error`, when the file cannot be read or is not an image.
std::optional<Image> readImageFile(const std::string& path, std::string* error = nullptr);

}  // namespace zendrik
