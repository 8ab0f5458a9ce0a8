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

// What a row (column) of a region holds.
constexpr std::uint8_t kInkLine = 0;
constexpr std::uint8_t kEmptyLine = 1;
constexpr std::uint8_t kEdgeLine = 2;

// The ink of the pixels of `part` (a rectangle inside the image), at coordinates relative to it.
InkMap inkOf(const Image& image, const PixelRect& part) {
    InkMap map;
    map.width = part.width;
    map.height = part.height;
    map.ink.assign(static_cast<std::size_t>(part.width) * part.height, 0);
    std::vector<int> above(static_cast<std::size_t>(part.width), 0);
    std::vector<int> here(static_cast<std::size_t>(part.width), 0);
    for (int y = 0; y < part.height; ++y) {
        const std::uint8_t* p = image.row(part.y + y) + 4 * static_cast<std::size_t>(part.x);
        for (int x = 0; x < part.width; ++x) {
            // B, G, R: the usual luma weights in 8-bit fixed point.
            here[x] = (29 * p[4 * x] + 150 * p[4 * x + 1] + 77 * p[4 * x + 2]) >> 8;
        }
        std::uint8_t* out = map.ink.data() + static_cast<std::size_t>(y) * part.width;
        for (int x = 0; x < part.width; ++x) {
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
    int rowGap, columnGap, minInk, margin, minEdgeExtent, pieceHeight;
    std::vector<PixelRect> out;
    // When set, only the pixels whose owner is `only` count (a window's visible part).
    const std::vector<std::uint16_t>* owners = nullptr;
    std::uint16_t only = 0;

    // Whether each row (columns == false) or column of `r` is free of ink: no ink at all, or a
    // straight edge across nearly all of it (steps along the line's length everywhere, and hardly
    // any across it: a row of glyphs or a texture steps both ways).
    std::vector<std::uint8_t> freeLines(const PixelRect& r, bool columns) const {
        const int n = columns ? r.width : r.height;
        const int extent = columns ? r.height : r.width;
        // Along a row an edge steps downwards; along a column it steps across.
        const std::uint8_t along = columns ? kAcross : kDown;
        const std::uint8_t cross = columns ? kDown : kAcross;
        std::vector<int> any(static_cast<std::size_t>(n), 0), edge(static_cast<std::size_t>(n), 0),
            crossing(static_cast<std::size_t>(n), 0);
        for (int y = r.y; y < r.bottom(); ++y) {
            const std::uint8_t* row = map.ink.data() + static_cast<std::size_t>(y) * map.width;
            const std::uint16_t* owner =
                owners ? owners->data() + static_cast<std::size_t>(y) * map.width : nullptr;
            for (int x = r.x; x < r.right(); ++x) {
                std::uint8_t v = row[x];
                if (v && owner) {
                    // A step from a pixel of another window (or of the desktop) is that window's
                    // edge, not ink of this one.
                    if (owner[x] != only) continue;
                    if (x == 0 || owner[x - 1] != only) v &= static_cast<std::uint8_t>(~kAcross);
                    if (y == 0 || owner[x - map.width] != only) v &= static_cast<std::uint8_t>(~kDown);
                }
                if (!v) continue;
                const std::size_t i = static_cast<std::size_t>(columns ? x - r.x : y - r.y);
                ++any[i];
                edge[i] += (v & along) != 0;
                crossing[i] += (v & cross) != 0;
            }
        }
        std::vector<std::uint8_t> free(static_cast<std::size_t>(n), kInkLine);
        const bool edges = extent >= minEdgeExtent;
        for (int i = 0; i < n; ++i) {
            if (any[i] == 0) {
                free[i] = kEmptyLine;
            } else if (edges && edge[i] >= kEdgeShare * extent && crossing[i] <= (1 - kEdgeShare) * extent) {
                free[i] = kEdgeLine;
            }
        }
        return free;
    }

    // The runs of lines that are not free, split where at least `gap` free lines lie between.
    // Whether free lines [from, to) hold a lone edge: where one background meets another (a title
    // bar and the window's content), which parts them however close the text on both sides is. A
    // rule drawn on one background (a table's) steps twice, at both sides of the line.
    static bool meet(const std::vector<std::uint8_t>& kind, int from, int to) {
        const int n = static_cast<int>(kind.size());
        for (int m = from; m < to; ++m) {
            if (kind[m] != kEdgeLine) continue;
            if ((m == 0 || kind[m - 1] != kEdgeLine) && (m + 1 >= n || kind[m + 1] != kEdgeLine)) return true;
        }
        return false;
    }

    static std::vector<std::pair<int, int>> runs(const std::vector<std::uint8_t>& free, int gap) {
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
                if (k - j >= gap || k >= n || meet(free, j, k)) {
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
        if (leaf.height <= pieceHeight * 3 / 2) {
            out.push_back({x0, y0, x1 - x0, y1 - y0});
            return;
        }
        // A tall block (a terminal full of text) is read in pieces of a few lines, so that the
        // workers share it: cut in the middle of the free rows between two lines nearest to each
        // multiple of the piece height.
        std::vector<bool> free;
        for (std::uint8_t k : freeLines(leaf, false)) free.push_back(k != kInkLine);
        std::vector<int> cuts;
        int last = 0;
        for (int target = pieceHeight; target < leaf.height - pieceHeight / 2; target += pieceHeight) {
            int best = -1;
            for (int d = 0; d <= pieceHeight / 2 && best < 0; ++d) {
                for (int at : {target - d, target + d}) {
                    if (at > last && at < leaf.height && free[at]) {
                        best = at;
                        break;
                    }
                }
            }
            if (best < 0) continue;
            int a = best, b = best;
            while (a > last + 1 && free[a - 1]) --a;
            while (b + 1 < leaf.height && free[b + 1]) ++b;
            const int middle = (a + b + 1) / 2;
            if (middle <= last) continue;
            cuts.push_back(middle);
            last = middle;
            target = middle;
        }
        int top = y0;
        for (int c : cuts) {
            out.push_back({x0, top, x1 - x0, leaf.y + c - top});
            top = leaf.y + c;
        }
        out.push_back({x0, top, x1 - x0, y1 - top});
    }
};

int points(double value, double scale) {
    return std::max(1, static_cast<int>(std::lround(value * std::max(scale, 0.25))));
}

}  // namespace

std::vector<PixelRect> textRegions(const Image& image, const RegionRules& rules, PixelRect within,
                                   std::vector<bool>* decorations) {
    if (decorations) decorations->clear();
    if (image.isEmpty()) return {};
    const PixelRect all{0, 0, image.width, image.height};
    within = within.isEmpty() ? all : within.intersected(all);
    if (within.isEmpty()) return {};
    const InkMap map = inkOf(image, all);
    Cutter cutter{map,
                  points(rules.rowGap, rules.scale),
                  points(rules.columnGap, rules.scale),
                  points(rules.minInk, rules.scale),
                  points(rules.margin, rules.scale),
                  points(3 * rules.columnGap, rules.scale),
                  points(rules.pieceHeight, rules.scale),
                  {}};
    std::vector<bool> decorated;
    if (!image.knowsWindows) {
        cutter.cut(within, within, 0);
    } else {
        // Which window shows each pixel: 0 for the bare desktop, k + 1 for the k-th window.
        const std::size_t count = std::min<std::size_t>(image.windows.size(), 0xfffe);
        std::vector<std::uint16_t> owners(static_cast<std::size_t>(image.width) * image.height, 0);
        for (std::size_t k = 0; k < count; ++k) {
            const PixelRect r = image.windows[k].intersected(all);
            for (int y = r.y; y < r.bottom(); ++y) {
                std::uint16_t* row = owners.data() + static_cast<std::size_t>(y) * image.width;
                std::fill(row + r.x, row + r.right(), static_cast<std::uint16_t>(k + 1));
            }
        }
        cutter.owners = &owners;
        for (std::size_t k = 0; k < count; ++k) {
            const PixelRect r = image.windows[k].intersected(within);
            if (r.isEmpty()) continue;
            cutter.only = static_cast<std::uint16_t>(k + 1);
            const std::size_t before = cutter.out.size();
            cutter.cut(r, r, 0);
            // A window followed by one inside it is a frame around its client.
            const bool frame = k + 1 < count && image.windows[k + 1] != image.windows[k] &&
                               image.windows[k + 1].intersected(image.windows[k]) == image.windows[k + 1];
            decorated.resize(cutter.out.size(), false);
            for (std::size_t i = before; i < cutter.out.size(); ++i) decorated[i] = frame;
        }
    }
    decorated.resize(cutter.out.size(), false);
    std::vector<std::size_t> order(cutter.out.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return cutter.out[a].area() > cutter.out[b].area();
    });
    std::vector<PixelRect> out;
    for (std::size_t i : order) {
        out.push_back(cutter.out[i]);
        if (decorations) decorations->push_back(decorated[i]);
    }
    return out;
}

std::optional<PixelRect> leadingLines(const Image& image, const PixelRect& region, double height,
                                      double scale) {
    const PixelRect r = region.intersected(PixelRect{0, 0, image.width, image.height});
    if (height <= 0 || r.isEmpty()) return std::nullopt;
    const int lead = points(height, scale);
    if (r.height < 3 * lead) return std::nullopt;
    const InkMap map = inkOf(image, r);
    // Columns stepping across in nearly every row are straight edges (a window's border, the edge of
    // a window beside it), not ink: a row is free when it has no other ink, or is a straight edge
    // itself.
    std::vector<int> across(static_cast<std::size_t>(r.width), 0);
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x)
            across[x] += (map.ink[static_cast<std::size_t>(y) * r.width + x] & kAcross) != 0;
    std::vector<bool> edgeColumn(static_cast<std::size_t>(r.width));
    for (int x = 0; x < r.width; ++x) edgeColumn[x] = across[x] >= kEdgeShare * r.height;
    std::vector<bool> free(static_cast<std::size_t>(r.height));
    for (int y = 0; y < r.height; ++y) {
        const std::uint8_t* row = map.ink.data() + static_cast<std::size_t>(y) * r.width;
        int ink = 0, down = 0, crossing = 0;
        for (int x = 0; x < r.width; ++x) {
            if (!row[x] || edgeColumn[x]) continue;
            ++ink;
            down += (row[x] & kDown) != 0;
            crossing += (row[x] & kAcross) != 0;
        }
        free[y] = ink == 0 || (down >= kEdgeShare * r.width && crossing <= (1 - kEdgeShare) * r.width);
    }
    int best = -1;
    for (int d = 0; d <= lead / 2 && best < 0; ++d) {
        for (int at : {lead - d, lead + d}) {
            if (at > 0 && at < r.height && free[at]) {
                best = at;
                break;
            }
        }
    }
    if (best < 0) return std::nullopt;
    int a = best, b = best;
    while (a > 0 && free[a - 1]) --a;
    while (b + 1 < r.height && free[b + 1]) ++b;
    // Free rows from the top (the margin): no line above them.
    if (a == 0) return std::nullopt;
    return PixelRect{r.x, r.y, r.width, (a + b + 1) / 2};
}

}  // namespace zendrik
