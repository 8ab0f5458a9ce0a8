#include "screen/ocr_prepare.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace zendrik {

namespace {

// Neighbouring pixels whose luminance differs by more than this do not belong to one flat area
// (a background or a smooth gradient); anti-aliased glyph edges step by more.
constexpr int kFlatStep = 8;
// A background is seeded where a square of this side is flat: glyph strokes, even of large
// headings, are thinner.
constexpr int kBackgroundSide = 15;
// From its seeds, a background takes in the pixels within this much of the seed's level.
constexpr int kSameLevel = 20;
// An inverted background keeps a dark rim this wide along a light one, where the window edge was.
constexpr int kRim = 3;

// Calls visit(x, y, sum, count) for every pixel of a w × h map, where `sum` adds up the values in
// the (2r+1) × (2r+1) window around it, clipped at the edges, and `count` is the number of pixels
// of that window. Column sums over the rows of the window, then a running sum along each row.
template <class Visit>
void boxSums(const std::vector<std::uint8_t>& values, int w, int h, int r, Visit visit) {
    std::vector<std::uint32_t> columns(static_cast<std::size_t>(w), 0);
    int rowsIn = 0;
    auto addRow = [&](int y, bool add) {
        const std::uint8_t* p = values.data() + static_cast<std::size_t>(y) * w;
        if (add) {
            for (int x = 0; x < w; ++x) columns[x] += p[x];
        } else {
            for (int x = 0; x < w; ++x) columns[x] -= p[x];
        }
        rowsIn += add ? 1 : -1;
    };
    for (int y = 0; y < std::min(r, h); ++y) addRow(y, true);
    for (int y = 0; y < h; ++y) {
        if (y + r < h) addRow(y + r, true);
        if (y - r - 1 >= 0) addRow(y - r - 1, false);
        std::uint64_t sum = 0;
        int colsIn = 0;
        for (int x = 0; x < std::min(r, w); ++x, ++colsIn) sum += columns[x];
        for (int x = 0; x < w; ++x) {
            if (x + r < w) {
                sum += columns[x + r];
                ++colsIn;
            }
            if (x - r - 1 >= 0) {
                sum -= columns[x - r - 1];
                --colsIn;
            }
            visit(x, y, sum, static_cast<std::uint64_t>(colsIn) * static_cast<std::uint64_t>(rowsIn));
        }
    }
}

// Inverts every pixel whose mean luminance over the window around it is below 128.
void invertDarkMeans(std::vector<std::uint8_t>& v, int w, int h, int window) {
    std::vector<std::uint8_t> invert(v.size(), 0);
    boxSums(v, w, h, std::max(0, window / 2), [&](int x, int y, std::uint64_t sum, std::uint64_t count) {
        invert[static_cast<std::size_t>(y) * w + x] = sum < 128 * count;
    });
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (invert[i]) v[i] = static_cast<std::uint8_t>(255 - v[i]);
    }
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
    std::vector<std::uint8_t>& v = out.pixels;
    const std::size_t n = v.size();

    // Backgrounds are seeded at the centres of flat squares and grown over the pixels near their
    // level, up to their edges; every other pixel (glyphs, their anti-aliased rims, thin rules)
    // then takes the level of the nearest background. A pixel is inverted when that level is dark,
    // so the decision changes exactly at the edge of a window, not half a box away from it where
    // it would cut off a letter close to the edge. An inverted background becomes white, with its
    // text at the same contrast: a dark terminal on a black wallpaper is then white on white, not
    // light grey on white, which a global threshold can read as one block of ink.
    std::vector<std::uint8_t> rough(n, 0);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* p = v.data() + static_cast<std::size_t>(y) * w;
        const std::uint8_t* below = y + 1 < h ? p + w : p;
        std::uint8_t* flag = rough.data() + static_cast<std::size_t>(y) * w;
        for (int x = 0; x + 1 < w; ++x) {
            flag[x] = static_cast<std::uint8_t>((std::abs(p[x] - p[x + 1]) > kFlatStep) |
                                                (std::abs(p[x] - below[x]) > kFlatStep));
        }
        flag[w - 1] = std::abs(p[w - 1] - below[w - 1]) > kFlatStep;
    }

    // On a map with a one-pixel frame, so that neighbours need no bounds checks.
    const int W = w + 2;
    enum : std::uint8_t { kOpen, kBackground, kOther, kFrame };
    std::vector<std::uint8_t> state(static_cast<std::size_t>(W) * (h + 2), kFrame);
    std::vector<std::uint8_t> level(state.size(), 0);
    for (int y = 0; y < h; ++y)
        std::fill_n(state.begin() + static_cast<std::ptrdiff_t>(y + 1) * W + 1, w, kOpen);
    auto at = [W](int x, int y) { return static_cast<std::size_t>(y + 1) * W + x + 1; };

    bool seeded = false;
    boxSums(rough, w, h, kBackgroundSide / 2, [&](int x, int y, std::uint64_t sum, std::uint64_t count) {
        if (sum != 0 || count != static_cast<std::uint64_t>(kBackgroundSide) * kBackgroundSide) return;
        const std::size_t p = at(x, y);
        state[p] = kBackground;
        level[p] = v[static_cast<std::size_t>(y) * w + x];
        seeded = true;
    });
    if (!seeded) {
        // No flat area wide enough (a narrow strip): the mean around each pixel decides.
        invertDarkMeans(v, w, h, window);
        return out;
    }
    std::vector<std::uint8_t> padded(state.size(), 0);
    for (int y = 0; y < h; ++y) {
        std::copy_n(v.begin() + static_cast<std::ptrdiff_t>(y) * w, w,
                    padded.begin() + static_cast<std::ptrdiff_t>(y + 1) * W + 1);
    }
    // Growing by sweeps over the rows, down and up again, rather than by a queue: the pixels left
    // open are few and a sweep reads memory in order. `take` says whether an open pixel may join
    // a neighbour; sweeps repeat until nothing changes.
    auto grow = [&](std::uint8_t mark, auto take) {
        const std::int32_t first = W + 1;
        const auto last = static_cast<std::int32_t>(state.size()) - W - 2;
        for (bool changed = true; changed;) {
            changed = false;
            auto visit = [&](std::int32_t p, std::int32_t a, std::int32_t b) {
                if (state[p] != kOpen) return;
                for (std::int32_t q : {a, b}) {
                    if ((state[q] == kBackground || state[q] == mark) && take(p, q)) {
                        state[p] = mark;
                        level[p] = level[q];
                        changed = true;
                        return;
                    }
                }
            };
            // The open pixels are found with memchr/memrchr (kOpen is 0), which skip long runs.
            const std::uint8_t* base = state.data();
            for (std::int32_t p = first; p <= last; ++p) {
                const void* hit = std::memchr(base + p, kOpen, static_cast<std::size_t>(last - p + 1));
                if (!hit) break;
                p = static_cast<std::int32_t>(static_cast<const std::uint8_t*>(hit) - base);
                visit(p, p - 1, p - W);
            }
            for (std::int32_t p = last; p >= first; --p) {
                const void* hit = memrchr(base + first, kOpen, static_cast<std::size_t>(p - first + 1));
                if (!hit) break;
                p = static_cast<std::int32_t>(static_cast<const std::uint8_t*>(hit) - base);
                visit(p, p + 1, p + W);
            }
        }
    };
    grow(kBackground,
         [&](std::int32_t p, std::int32_t q) { return std::abs(padded[p] - level[q]) <= kSameLevel; });
    grow(kOther, [](std::int32_t, std::int32_t) { return true; });

    // After inversion a dark wallpaper is as white as the light window on it; the rim keeps the
    // window's edge, which the engine's layout analysis uses to keep the window's columns apart.
    std::vector<std::uint8_t> lightBackground(n, 0);
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* st = state.data() + at(0, y);
        const std::uint8_t* lv = level.data() + at(0, y);
        std::uint8_t* flag = lightBackground.data() + static_cast<std::size_t>(y) * w;
        for (int x = 0; x < w; ++x)
            flag[x] = static_cast<std::uint8_t>((st[x] == kBackground) & (lv[x] >= 128));
    }
    boxSums(lightBackground, w, h, kRim, [&](int x, int y, std::uint64_t lightNear, std::uint64_t) {
        const std::size_t p = at(x, y);
        const int bg = level[p];
        if (bg >= 128) return;
        std::uint8_t& pixel = v[static_cast<std::size_t>(y) * w + x];
        pixel = lightNear > 0 && state[p] == kBackground
                    ? 0
                    : static_cast<std::uint8_t>(std::clamp(255 - (pixel - bg), 0, 255));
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
