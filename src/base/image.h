#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace zendrik {

// A pixel of an image, row 0 at the top.
struct PixelPoint {
    int x = 0;
    int y = 0;
    friend bool operator==(const PixelPoint&, const PixelPoint&) = default;
};

// A rectangle of an image in pixels, row 0 at the top; right and bottom exclusive.
struct PixelRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    int right() const { return x + width; }
    int bottom() const { return y + height; }
    bool isEmpty() const { return width <= 0 || height <= 0; }
    long long area() const { return static_cast<long long>(width) * height; }
    bool contains(PixelPoint p) const { return p.x >= x && p.x < right() && p.y >= y && p.y < bottom(); }
    bool intersects(const PixelRect& r) const {
        return x < r.right() && r.x < right() && y < r.bottom() && r.y < bottom();
    }
    PixelRect intersected(const PixelRect& r) const {
        const int x0 = x > r.x ? x : r.x, y0 = y > r.y ? y : r.y;
        const int x1 = right() < r.right() ? right() : r.right();
        const int y1 = bottom() < r.bottom() ? bottom() : r.bottom();
        if (x1 <= x0 || y1 <= y0) return {};
        return {x0, y0, x1 - x0, y1 - y0};
    }
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// A still image in 32-bit pixels, byte order B, G, R, A (X11's native order on little-endian
// machines), row 0 at the top. Shared by reference and never changed once made.
struct Image {
    int width = 0;
    int height = 0;
    int stride = 0;  // bytes per row, at least 4 * width
    std::vector<std::uint8_t> bytes;
    // Where the windows it shows lie in it (frames included, clipped to the image), bottom to top
    // as stacked, when its source knows them (a capture of the desktop; not an image file).
    bool knowsWindows = false;
    std::vector<PixelRect> windows;

    Image() = default;
    Image(int w, int h) : width(w), height(h), stride(4 * w), bytes(static_cast<std::size_t>(4 * w) * h, 0) {}

    bool isEmpty() const { return width <= 0 || height <= 0; }
    const std::uint8_t* row(int y) const { return bytes.data() + static_cast<std::size_t>(y) * stride; }
    std::uint8_t* row(int y) { return bytes.data() + static_cast<std::size_t>(y) * stride; }
};

using ImagePtr = std::shared_ptr<const Image>;

}  // namespace zendrik
