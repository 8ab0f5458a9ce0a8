#include "screen/ocr_regions.h"

#include <algorithm>
#include <cmath>

namespace zendrik {

namespace {

// Neighbouring pixels whose luminance differs by more than this are ink (a glyph's edge, a rule, a
// window's border); smooth gradients and flat backgrounds step by less.
constexpr int kInkStep = 8;
// A row (column) whose ink covers at least this share of a region is a straight edge.
constexpr double kEdgeShare = 0.9;
// Regions are cut at most this deep.
constexpr int kMaxDepth = 24;

struct InkMap {
    int width = 0;
    int height = 0;
    // Per pixel: kAcross where it steps from its left neighbour, kDown where from the one above.
    std::vector<std::uint8_t> ink;
};

constexpr std::uint8_t kAcross = 1;
constexpr std::uint8_t kDown = 2;

InkMap inkOf(const Image& image) {
    InkMap map;
    map.width = image.width;
    map.height = image.height;
    map.ink.assign(static_cast<std::size_t>(image.width) * image.height, 0);
    std::vector<int> above(static_cast<std::size_t>(image.width), 0);
    std::vector<int> here(static_cast<std::size_t>(image.width), 0);
    for (int y = 0; y < image.height; ++y) {
        const std::uint8_t* p = image.row(y);
        for (int x = 0; x < image.width; ++x) {
            // B, G, R: the usual luma weights in 8-bit fixed point.
            here[x] = (29 * p[4 * x] + 150 * p[4 * x + 1] + 77 * p[4 * x + 2]) >> 8;
        }
        std::uint8_t* out = map.ink.data() + static_cast<std::size_t>(y) * image.width;
        for (int x = 0; x < image.width; ++x) {
            const bool left = x > 0 && std::abs(here[x] - here[x - 1]) > kInkStep;
            const bool up = y > 0 && std::abs(here[x] - above[x]) > kInkStep;
            out[x] = static_cast<std::uint8_t>((left ? kAcross : 0) | (up ? kDown : 0));
        }
        std::swap(above, here);
    }
    return map;
}

struct Cutter {
    const InkMap& map;
    int rowGap, columnGap, minInk, margin, minEdgeExtent;
    std::vector<PixelRect> out;

    // Whether each row (columns == false) or column of `r` is free of ink: no ink at all, or a
    // straight edge across nearly all of it (steps along the line's length everywhere, and hardly
    // any across it: a row of glyphs or a texture steps both ways).
    std::vector<bool> freeLines(const PixelRect& r, bool columns) const {
        const int n = columns ? r.width : r.height;
        const int extent = columns ? r.height : r.width;
        // Along a row an edge steps downwards; along a column it steps across.
        const std::uint8_t along = columns ? kAcross : kDown;
        const std::uint8_t cross = columns ? kDown : kAcross;
        std::vector<int> any(static_cast<std::size_t>(n), 0), edge(static_cast<std::size_t>(n), 0),
            crossing(static_cast<std::size_t>(n), 0);
        for (int y = r.y; y < r.bottom(); ++y) {
            const std::uint8_t* row = map.ink.data() + static_cast<std::size_t>(y) * map.width;
            for (int x = r.x; x < r.right(); ++x) {
                const std::uint8_t v = row[x];
                if (!v) continue;
                const std::size_t i = static_cast<std::size_t>(columns ? x - r.x : y - r.y);
                ++any[i];
                edge[i] += (v & along) != 0;
                crossing[i] += (v & cross) != 0;
            }
        }
        std::vector<bool> free(static_cast<std::size_t>(n));
        const bool edges = extent >= minEdgeExtent;
        for (int i = 0; i < n; ++i) {
            free[i] = any[i] == 0 ||
                      (edges && edge[i] >= kEdgeShare * extent && crossing[i] <= (1 - kEdgeShare) * extent);
        }
        return free;
    }

    // The runs of lines that are not free, split where at least `gap` free lines lie between.
    static std::vector<std::pair<int, int>> runs(const std::vector<bool>& free, int gap) {
        std::vector<std::pair<int, int>> result;
        const int n = static_cast<int>(free.size());
        int i = 0;
        while (i < n) {
            while (i < n && free[i]) ++i;
            if (i >= n) break;
            int start = i, end = i;  // [start, end) holds ink, free lines inside fewer than gap
            int j = i;
            while (j < n) {
                if (!free[j]) {
                    end = ++j;
                    continue;
                }
                int k = j;
                while (k < n && free[k]) ++k;
                if (k - j >= gap || k >= n) {
                    j = k;
                    break;
                }
                j = k;
            }
            result.push_back({start, end});
            i = j;
        }
        return result;
    }

    void cut(const PixelRect& r, const PixelRect& room, int depth) {
        if (r.isEmpty()) return;
        const auto rows = runs(freeLines(r, false), rowGap);
        if (rows.empty()) return;  // flat
        if (rows.size() > 1 && depth < kMaxDepth) {
            for (std::size_t i = 0; i < rows.size(); ++i) {
                const PixelRect part{r.x, r.y + rows[i].first, r.width, rows[i].second - rows[i].first};
                // The room a part may take for its margin: up to the middle of the gaps around it.
                const int top = i == 0 ? room.y : r.y + (rows[i - 1].second + rows[i].first) / 2;
                const int bottom =
                    i + 1 == rows.size() ? room.bottom() : r.y + (rows[i].second + rows[i + 1].first) / 2;
                cut(part, PixelRect{room.x, top, room.width, bottom - top}, depth + 1);
            }
            return;
        }
        const PixelRect tight{r.x, r.y + rows.front().first, r.width,
                              rows.back().second - rows.front().first};
        const auto columns = runs(freeLines(tight, true), columnGap);
        if (columns.empty()) return;
        if (columns.size() > 1 && depth < kMaxDepth) {
            for (std::size_t i = 0; i < columns.size(); ++i) {
                const PixelRect part{tight.x + columns[i].first, tight.y,
                                     columns[i].second - columns[i].first, tight.height};
                const int left = i == 0 ? room.x : tight.x + (columns[i - 1].second + columns[i].first) / 2;
                const int right = i + 1 == columns.size()
                                      ? room.right()
                                      : tight.x + (columns[i].second + columns[i + 1].first) / 2;
                cut(part, PixelRect{left, room.y, right - left, room.height}, depth + 1);
            }
            return;
        }
        PixelRect leaf{tight.x + columns.front().first, tight.y,
                       columns.back().second - columns.front().first, tight.height};
        if (leaf != r && depth < kMaxDepth) {
            // Trimming the edges (a window's border) may free rows or columns inside: look again.
            cut(leaf, room, depth + 1);
            return;
        }
        if (leaf.width < minInk || leaf.height < minInk) return;
        const int x0 = std::max(room.x, leaf.x - margin), y0 = std::max(room.y, leaf.y - margin);
        const int x1 = std::min(room.right(), leaf.right() + margin);
        const int y1 = std::min(room.bottom(), leaf.bottom() + margin);
        out.push_back({x0, y0, x1 - x0, y1 - y0});
    }
};

int points(double value, double scale) {
    return std::max(1, static_cast<int>(std::lround(value * std::max(scale, 0.25))));
}

}  // namespace

PixelRect PixelRect::intersected(const PixelRect& r) const {
    const int x0 = std::max(x, r.x), y0 = std::max(y, r.y);
    const int x1 = std::min(right(), r.right()), y1 = std::min(bottom(), r.bottom());
    if (x1 <= x0 || y1 <= y0) return {};
    return {x0, y0, x1 - x0, y1 - y0};
}

std::vector<PixelRect> textRegions(const Image& image, const RegionRules& rules, PixelRect within) {
    if (image.isEmpty()) return {};
    const PixelRect all{0, 0, image.width, image.height};
    within = within.isEmpty() ? all : within.intersected(all);
    if (within.isEmpty()) return {};
    const InkMap map = inkOf(image);
    Cutter cutter{map,
                  points(rules.rowGap, rules.scale),
                  points(rules.columnGap, rules.scale),
                  points(rules.minInk, rules.scale),
                  points(rules.margin, rules.scale),
                  points(3 * rules.columnGap, rules.scale),
                  {}};
    cutter.cut(within, within, 0);
    std::stable_sort(cutter.out.begin(), cutter.out.end(),
                     [](const PixelRect& a, const PixelRect& b) { return a.area() > b.area(); });
    return cutter.out;
}

}  // namespace zendrik
