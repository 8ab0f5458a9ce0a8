#include "screen/ocr_prepare.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace zendrik {

namespace {

// Calls visit(i, sum, all) for every pixel i of a w × h map, where `sum` adds up the values in the
// (2r+1) × (2r+1) window around it, clipped at the edges, and `all` counts the pixels of that
// window. Column sums over the rows of the window, then a running sum along each row.
template <class T, class Visit>
void boxSums(const std::vector<T>& values, int w, int h, int r, Visit visit) {
    std::vector<std::uint32_t> columns(static_cast<std::size_t>(w), 0);
    int rowsIn = 0;
    auto addRow = [&](int y, bool add) {
        const T* p = values.data() + static_cast<std::size_t>(y) * w;
        for (int x = 0; x < w; ++x) columns[x] = add ? columns[x] + p[x] : columns[x] - p[x];
        rowsIn += add ? 1 : -1;
    };
    for (int y = 0; y < std::min(r, h); ++y) addRow(y, true);
    for (int y = 0; y < h; ++y) {
        if (y + r < h) addRow(y + r, true);
        if (y - r - 1 >= 0) addRow(y - r - 1, false);
        std::uint32_t sum = 0;
        int colsIn = 0;
        for (int x = 0; x < std::min(r, w); ++x, ++colsIn) sum += columns[x];
        const std::size_t row = static_cast<std::size_t>(y) * w;
        for (int x = 0; x < w; ++x) {
            if (x + r < w) {
                sum += columns[x + r];
                ++colsIn;
            }
            if (x - r - 1 >= 0) {
                sum -= columns[x - r - 1];
                --colsIn;
            }
            visit(row + x, sum, static_cast<std::uint32_t>(colsIn * rowsIn));
        }
    }
}

template <class Keep>
std::vector<std::uint8_t> boxFilter(const std::vector<std::uint8_t>& flags, int w, int h, int r, Keep keep) {
    std::vector<std::uint8_t> out(flags.size(), 0);
    boxSums(flags, w, h, r, [&](std::size_t i, std::uint32_t set, std::uint32_t all) { out[i] = keep(set, all) ? 1 : 0; });
    return out;
}

bool mostly(std::uint32_t set, std::uint32_t all) { return 2 * set > all; }

// The pixels of the areas of `flags` that a (2r+1) × (2r+1) square fits in (a morphological
// opening): wide areas stay, strokes and small blocks go.
std::vector<std::uint8_t> wideAreas(const std::vector<std::uint8_t>& flags, int w, int h, int r) {
    const auto inner = boxFilter(flags, w, h, r, [](std::uint32_t set, std::uint32_t all) { return set == all; });
    return boxFilter(inner, w, h, r, [](std::uint32_t set, std::uint32_t) { return set > 0; });
}

}  // namespace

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

    // Which pixels to invert. Dark and light regions are found on the pixels with strokes thinner
    // than about 5 pixels taken out (majority over 5 × 5). Inside a wide region (one a 15 × 15
    // square fits in) its own brightness decides, up to its edge; a mean over a window there would
    // spread half a window across the edge of a dark region and turn the margin of the light
    // window beside it dark, together with the glyphs next to that edge. Everything else (text,
    // cursor blocks, thin bars) follows the majority of the regions in the window around it.
    std::vector<std::uint8_t> dark(out.pixels.size());
    for (std::size_t i = 0; i < out.pixels.size(); ++i) dark[i] = out.pixels[i] < 128;
    const std::vector<std::uint8_t> regions = boxFilter(dark, w, h, 2, mostly);
    std::vector<std::uint8_t> light(regions.size());
    for (std::size_t i = 0; i < regions.size(); ++i) light[i] = !regions[i];
    const std::vector<std::uint8_t> wideDark = wideAreas(regions, w, h, 7);
    const std::vector<std::uint8_t> wideLight = wideAreas(light, w, h, 7);
    std::vector<std::uint8_t> invert = boxFilter(regions, w, h, std::max(0, window / 2), mostly);
    for (std::size_t i = 0; i < invert.size(); ++i) {
        if (wideDark[i]) invert[i] = 1;
        else if (wideLight[i]) invert[i] = 0;
    }
    // Inverted, a dark background comes out light grey (#1e1e1e as #e1e1e1), and beside white
    // (an inverted black wallpaper, a light window) a grey block with little text can make the
    // engine's global threshold fall between the grey and the white, reading the whole block as
    // ink. So the background of an inverted pixel (the mean of the dark pixels around it) becomes
    // white and the contrast above it is stretched to match.
    std::vector<std::uint8_t> darkLevel(out.pixels.size());
    for (std::size_t i = 0; i < out.pixels.size(); ++i) darkLevel[i] = dark[i] ? out.pixels[i] : 0;
    std::vector<std::uint32_t> levelSum(out.pixels.size());
    boxSums(darkLevel, w, h, std::max(0, window / 2),
            [&](std::size_t i, std::uint32_t sum, std::uint32_t) { levelSum[i] = sum; });
    boxSums(dark, w, h, std::max(0, window / 2), [&](std::size_t i, std::uint32_t count, std::uint32_t) {
        if (!invert[i]) return;
        const int v = out.pixels[i];
        const int background = count ? static_cast<int>(levelSum[i] / count) : 0;
        const int above = std::clamp(v - background, 0, 255 - background);
        out.pixels[i] = static_cast<std::uint8_t>(255 - above * 255 / (255 - background));
    });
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
