#pragma once

#include <QImage>

#include "base/image.h"

namespace zendrik::x11 {

// A QImage over a captured image's bytes, without a copy: BGRA with an opaque fourth byte is
// QImage::Format_RGB32 on little-endian machines. The QImage keeps the image alive.
inline QImage toQImage(const ImagePtr& image) {
    if (!image || image->isEmpty()) return {};
    auto* keep = new ImagePtr(image);
    return QImage(
        image->bytes.data(), image->width, image->height, image->stride, QImage::Format_RGB32,
        [](void* p) { delete static_cast<ImagePtr*>(p); }, keep);
}

}  // namespace zendrik::x11
