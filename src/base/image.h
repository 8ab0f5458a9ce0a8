#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace zendrik {

// A still image in 32-bit pixels, byte order B, G, R, A (X11's native order on little-endian
// machines), row 0 at the top. Shared by reference and never changed once made.
struct Image {
    int width = 0;
    int height = 0;
    int stride = 0;  // bytes per row, at least 4 * width
    std::vector<std::uint8_t> bytes;

    Image() = default;
    Image(int w, int h) : width(w), height(h), stride(4 * w), bytes(static_cast<std::size_t>(4 * w) * h, 0) {}

    bool isEmpty() const { return width <= 0 || height <= 0; }
    const std::uint8_t* row(int y) const { return bytes.data() + static_cast<std::size_t>(y) * stride; }
    std::uint8_t* row(int y) { return bytes.data() + static_cast<std::size_t>(y) * stride; }
};

using ImagePtr = std::shared_ptr<const Image>;

}  // namespace zendrik
