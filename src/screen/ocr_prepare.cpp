#include "screen/ocr_prepare.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace zendrik {

GrayImage prepareForRecognition(const Image& image, int top, int bottom, int window) {
    top = std::clamp(top, 0, std::max(0, image.height));
    bottom = std::clamp(bottom, top, std::max(0, image.height));
    const int w = image.width;
    const int h = bottom - top;
    if (w <= 0 || h <= 0) return {};

    GrayImage out(w, h);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* src = image.row(top + y);
        std::uint8_t* dst = out.pixels.data() + static_cast<std::size_t>(y) * w;
        for (int x = 0; x < w; ++x, src += 4) {
            // BGRA; ITU-R BT.601 weights in 8-bit fixed point.
            dst[x] = static_cast<std::uint8_t>((29 * src[0] + 150 * src[1] + 77 * src[2]) >> 8);
        }
    }

    // Box mean over the window, clipped at the edges: column sums over the rows of the window,
    // then a running sum along each row.
    const int r = std::max(0, window / 2);
    std::vector<std::uint32_t> columns(static_cast<std::size_t>(w), 0);
    std::vector<std::uint8_t> invert(static_cast<std::size_t>(w) * h, 0);
    int rowsIn = 0;
    auto addRow = [&](int y, int sign) {
        const std::uint8_t* p = out.pixels.data() + static_cast<std::size_t>(y) * w;
        for (int x = 0; x < w; ++x) columns[x] = static_cast<std::uint32_t>(static_cast<int>(columns[x]) + sign * p[x]);
        rowsIn += sign;
    };
    for (int y = 0; y < std::min(r, h); ++y) addRow(y, +1);
    for (int y = 0; y < h; ++y) {
        if (y + r < h) addRow(y + r, +1);
        if (y - r - 1 >= 0) addRow(y - r - 1, -1);
        std::uint64_t sum = 0;
        int colsIn = 0;
        for (int x = 0; x < std::min(r, w); ++x, ++colsIn) sum += columns[x];
        std::uint8_t* flags = invert.data() + static_cast<std::size_t>(y) * w;
        for (int x = 0; x < w; ++x) {
            if (x + r < w) {
                sum += columns[x + r];
                ++colsIn;
            }
            if (x - r - 1 >= 0) {
                sum -= columns[x - r - 1];
                --colsIn;
            }
            // mean < 128  <=>  sum < 128 * count
            flags[x] = sum < 128ull * static_cast<std::uint64_t>(colsIn) * static_cast<std::uint64_t>(rowsIn);
        }
    }
    for (std::size_t i = 0; i < out.pixels.size(); ++i) {
        if (invert[i]) out.pixels[i] = static_cast<std::uint8_t>(255 - out.pixels[i]);
    }
    return out;
}

std::uint64_t pixelHash(const Image& image, int top, int bottom) {
    top = std::clamp(top, 0, std::max(0, image.height));
    bottom = std::clamp(bottom, top, std::max(0, image.height));
    constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
    std::uint64_t h = 0xCBF29CE484222325ull ^ (static_cast<std::uint64_t>(image.width) << 32) ^
                      static_cast<std::uint64_t>(bottom - top);
    auto mix = [&](std::uint64_t v) {
        h ^= v;
        h *= kMul;
        h ^= h >> 29;
    };
    const std::size_t rowBytes = static_cast<std::size_t>(std::max(0, image.width)) * 4;
    for (int y = top; y < bottom; ++y) {
        const std::uint8_t* p = image.row(y);
        std::size_t i = 0;
        for (; i + 8 <= rowBytes; i += 8) {
            std::uint64_t v;
            std::memcpy(&v, p + i, 8);
            mix(v);
        }
        if (i < rowBytes) {
            std::uint64_t v = 0;
            std::memcpy(&v, p + i, rowBytes - i);
            mix(v);
        }
    }
    h ^= h >> 32;
    h *= kMul;
    h ^= h >> 29;
    return h;
}

}  // namespace zendrik
