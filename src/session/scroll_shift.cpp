#include "session/scroll_shift.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace zendrik {

namespace {

constexpr int kBlocks = 16;
using Signature = std::array<float, kBlocks>;

// Row signatures of the columns [x0, x1) of rows [y0, y1).
std::vector<Signature> signatures(const Image& image, int x0, int x1, int y0, int y1) {
    std::vector<Signature> out(static_cast<std::size_t>(y1 - y0));
    const int width = x1 - x0;
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t* row = image.row(y);
        Signature& s = out[static_cast<std::size_t>(y - y0)];
        for (int b = 0; b < kBlocks; ++b) {
            const int from = x0 + b * width / kBlocks, to = x0 + (b + 1) * width / kBlocks;
            double sum = 0;
            for (int x = from; x < to; ++x) {
                const std::uint8_t* p = row + 4 * x;
                sum += 0.114 * p[0] + 0.587 * p[1] + 0.299 * p[2];
            }
            s[static_cast<std::size_t>(b)] = to > from ? static_cast<float>(sum / (to - from)) : 0.f;
        }
    }
    return out;
}

// A row shows something: its blocks differ, or it differs from its neighbour above.
bool telling(const std::vector<Signature>& rows, std::size_t i) {
    const Signature& s = rows[i];
    const auto [lo, hi] = std::minmax_element(s.begin(), s.end());
    if (*hi - *lo > 2) return true;
    if (i == 0) return false;
    for (int b = 0; b < kBlocks; ++b)
        if (std::abs(s[static_cast<std::size_t>(b)] - rows[i - 1][static_cast<std::size_t>(b)]) > 2)
            return true;
    return false;
}

// Two rows read the same when their blocks do, the right-most excepted: a scroll bar's thumb
// moves with the content but not as far.
bool same(const Signature& a, const Signature& b) {
    for (int k = 0; k + 1 < kBlocks; ++k)
        if (std::abs(a[static_cast<std::size_t>(k)] - b[static_cast<std::size_t>(k)]) > 1.5f) return false;
    return true;
}

}  // namespace

int verticalShift(const Image& before, const Image& after, const Rect& area, int maxShift) {
    if (before.width != after.width || before.height != after.height || before.isEmpty()) return 0;
    const int x0 = std::clamp(static_cast<int>(std::floor(area.minX())), 0, before.width);
    const int x1 = std::clamp(static_cast<int>(std::ceil(area.maxX())), 0, before.width);
    const int y0 = std::clamp(static_cast<int>(std::floor(area.minY())), 0, before.height);
    const int y1 = std::clamp(static_cast<int>(std::ceil(area.maxY())), 0, before.height);
    if (x1 - x0 < kBlocks || y1 - y0 < 8) return 0;
    const auto a = signatures(before, x0, x1, y0, y1);
    const auto b = signatures(after, x0, x1, y0, y1);
    const int rows = y1 - y0;
    std::vector<char> tells(static_cast<std::size_t>(rows));
    int telling_rows = 0;
    for (int i = 0; i < rows; ++i)
        telling_rows += tells[static_cast<std::size_t>(i)] = telling(a, static_cast<std::size_t>(i));
    if (telling_rows < 4) return 0;

    // Rows that read the same before and after stand still (a title bar, a toolbar, a status line,
    // a part that did not scroll): they are left out of every comparison, on both sides.
    std::vector<char> still(static_cast<std::size_t>(rows));
    int moving = 0;
    for (int i = 0; i < rows; ++i) {
        const auto k = static_cast<std::size_t>(i);
        still[k] = same(a[k], b[k]);
        if (tells[k] && !still[k]) ++moving;
    }
    if (moving < 8) return 0;  // nothing moved

    // Content that moved up by d shows row i of before at row i - d of after. A shift is judged by
    // the moving telling rows of the overlap: those that match, less three for each that does not,
    // so that a small overlap that happens to match never beats a large one that nearly all matches.
    struct Score {
        int matched = 0, telling = 0;
        double share() const { return telling ? double(matched) / telling : 0; }
        int value() const { return matched - 3 * (telling - matched); }
    };
    auto score = [&](int d) {
        Score sc;
        for (int i = std::max(0, d); i < std::min(rows, rows + d); ++i) {
            const auto k = static_cast<std::size_t>(i), o = static_cast<std::size_t>(i - d);
            if (!tells[k] || still[k] || still[o]) continue;
            ++sc.telling;
            if (same(a[k], b[o])) ++sc.matched;
        }
        return sc;
    };
    int best = 0;
    Score bestScore;
    maxShift = std::min(maxShift, rows - 1);
    for (int d = 1; d <= maxShift; ++d) {
        for (int shift : {d, -d}) {
            const Score sc = score(shift);
            if (sc.matched < 8 || sc.telling < 16) continue;
            if (best == 0 || sc.value() > bestScore.value()) {
                best = shift;
                bestScore = sc;
            }
        }
    }
    if (best == 0 || bestScore.share() < 0.8) return 0;
    return best;
}

}  // namespace zendrik
