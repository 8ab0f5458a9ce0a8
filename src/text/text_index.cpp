#include "text/text_index.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <tuple>
#include <utility>

namespace zendrik {
namespace {

// Line j continues line i (of height h > 0) when it is just below it, of similar height and starts
// near the same left edge. Returns the gap when it does.
std::optional<double> continuationGap(const TextLine& i, const TextLine& j) {
    const Rect& a = i.box();
    const Rect& b = j.box();
    double h = a.height;
    double gap = a.minY() - b.maxY();
    if (!(gap > -0.4 * h && gap < 1.2 * h)) return std::nullopt;
    if (!(b.height > 0.6 * h && b.height < 1.6 * h)) return std::nullopt;
    if (!(std::abs(a.minX() - b.minX()) < 2.5 * h)) return std::nullopt;
    return gap;
}

std::optional<std::size_t> nextOf(const std::vector<TextLinePtr>& lines, std::size_t i) {
    const TextLine& a = *lines[i];
    std::optional<std::size_t> next;
    if (!(a.box().height > 0)) return next;
    std::optional<double> best;
    for (std::size_t j = 0; j < lines.size(); ++j) {
        if (j == i || lines[j]->screen() != a.screen() || lines[j]->source() != a.source()) continue;
        auto gap = continuationGap(a, *lines[j]);
        if (gap && (!best || *gap < *best)) {
            best = gap;
            next = j;
        }
    }
    return next;
}

}  // namespace

void ScreenOCR::replaceBand(const std::vector<TextLinePtr>& fresh,
                            const std::function<bool(const TextLine&)>& inside) {
    std::vector<TextLinePtr> kept;
    for (const auto& line : fresh)
        if (inside(*line)) kept.push_back(line);
    auto replaced = [&](const std::vector<TextLinePtr>& old) {
        std::vector<TextLinePtr> out;
        for (const auto& line : old)
            if (!inside(*line)) out.push_back(line);
        out.insert(out.end(), kept.begin(), kept.end());
        return out;
    };
    bool quickWasEmpty = quick.empty();
    if (!detailed.empty() || quickWasEmpty) detailed = replaced(detailed);
    if (!quickWasEmpty) quick = replaced(quick);
}

TextIndex::TextIndex(std::vector<TextLinePtr> lines, std::vector<TextLinePtr> alternate)
    : lines_(std::move(lines)), next_(computeNext(lines_)) {
    if (!alternate.empty()) alternateOCR_ = std::make_shared<const TextIndex>(std::move(alternate));
}

namespace {
std::vector<TextLinePtr> joined(const std::map<int, ScreenOCR>& ocr, bool transcript) {
    std::vector<TextLinePtr> out;
    for (const auto& [index, screen] : ocr) {
        const auto& part = transcript ? screen.transcript() : screen.alternate();
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}
std::vector<TextLinePtr> withAccessibility(std::vector<TextLinePtr> lines,
                                           const std::vector<TextLinePtr>& ax) {
    lines.insert(lines.end(), ax.begin(), ax.end());
    return lines;
}
}  // namespace

TextIndex::TextIndex(const std::map<int, ScreenOCR>& ocr, const std::vector<TextLinePtr>& accessibility)
    : TextIndex(withAccessibility(joined(ocr, true), accessibility), joined(ocr, false)) {}

const TextIndexPtr& TextIndex::empty() {
    static const TextIndexPtr instance = std::make_shared<const TextIndex>(std::vector<TextLinePtr>{});
    return instance;
}

std::vector<std::optional<std::size_t>> TextIndex::nextByAllPairs(const std::vector<TextLinePtr>& lines) {
    std::vector<std::optional<std::size_t>> next(lines.size());
    for (std::size_t i = 0; i < lines.size(); ++i) next[i] = nextOf(lines, i);
    return next;
}

namespace {

// The edges the continuation rule reads, taken once per line.
struct Edges {
    double top, bottom, left, height;
};

// The rule on these edges: whether b continues a (a of positive height), and the gap.
inline bool continues(const Edges& a, const Edges& b, double& gap) {
    const double h = a.height;
    gap = a.bottom - b.top;
    return gap > -0.4 * h && gap < 1.2 * h && b.height > 0.6 * h && b.height < 1.6 * h &&
           std::abs(a.left - b.left) < 2.5 * h;
}

// Which lines of a group may continue line a: a range of ranks (by top edge) and a range of
// positions in the order by height. Each bound is found with the rule's own comparison, and the
// gap and the height tests are each monotone along their order, so the ranges hold exactly the
// lines that pass those tests.
struct Window {
    std::size_t lo, hi;    // ranks
    std::size_t hlo, hhi;  // positions by height
};

// The lines of one display and source that can take part (every edge finite, a positive height:
// any other line fails every test of the rule), identified by their rank: the order by top edge,
// equal tops with the earlier line last, so that of equal gaps the highest rank is the earliest
// line.
class Group {
  public:
    Group(const std::vector<Edges>& all, std::vector<std::size_t> lines) : lines_(std::move(lines)) {
        std::sort(lines_.begin(), lines_.end(), [&](std::size_t a, std::size_t b) {
            return all[a].top < all[b].top || (all[a].top == all[b].top && a > b);
        });
        const std::size_t m = lines_.size();
        edges_.resize(m);
        tops_.resize(m);
        for (std::size_t r = 0; r < m; ++r) {
            edges_[r] = all[lines_[r]];
            tops_[r] = edges_[r].top;
        }
    }

    // The order by height, needed only for windows that hold many lines.
    void sortByHeight() {
        const std::size_t m = lines_.size();
        byHeight_.resize(m);
        for (std::size_t r = 0; r < m; ++r) byHeight_[r] = static_cast<std::uint32_t>(r);
        std::sort(byHeight_.begin(), byHeight_.end(),
                  [&](std::uint32_t a, std::uint32_t b) { return edges_[a].height < edges_[b].height; });
        heights_.resize(m);
        for (std::size_t p = 0; p < m; ++p) heights_[p] = edges_[byHeight_[p]].height;
    }

    std::size_t size() const { return lines_.size(); }
    std::size_t line(std::size_t rank) const { return lines_[rank]; }
    const Edges& edge(std::size_t rank) const { return edges_[rank]; }
    const std::vector<std::uint32_t>& byHeight() const { return byHeight_; }

    // The ranks of the window.
    Window window(const Edges& a) const {
        const double h = a.height;
        Window w{};
        // The gap falls as the top rises.
        w.lo = index(tops_, [&](double top) { return !(a.bottom - top < 1.2 * h); });
        w.hi = index(tops_, [&](double top) { return a.bottom - top > -0.4 * h; });
        return w;
    }
    // Its heights (after sortByHeight).
    void addHeights(const Edges& a, Window& w) const {
        const double h = a.height;
        w.hlo = index(heights_, [&](double height) { return !(height > 0.6 * h); });
        w.hhi = index(heights_, [&](double height) { return height < 1.6 * h; });
    }

  private:
    template <class Pred>
    static std::size_t index(const std::vector<double>& v, Pred pred) {
        return static_cast<std::size_t>(std::partition_point(v.begin(), v.end(), pred) - v.begin());
    }

    std::vector<std::size_t> lines_;  // by rank: the position in the index's lines
    std::vector<Edges> edges_;        // by rank
    std::vector<double> tops_;        // by rank
    std::vector<std::uint32_t> byHeight_;
    std::vector<double> heights_;  // in the order by height
};

// For lines whose window holds many lines: over the order by height, a tree of blocks whose lines
// are kept sorted by left edge, each block with a maximum tree over the ranks of the lines entered
// so far. A query takes the highest entered rank among a range of heights whose left edge is close
// to the line's: O(log² n) for any layout.
class RankTree {
  public:
    explicit RankTree(const Group& g) : m_(g.size()) {
        std::size_t levels = 1;
        while ((std::size_t{1} << (levels - 1)) < m_) ++levels;
        lefts_.resize(levels);
        best_.assign(levels, std::vector<int>(2 * m_, -1));
        where_.resize(levels);
        std::vector<std::uint32_t> ranks = g.byHeight(), merged(m_);
        auto byLeft = [&](std::uint32_t a, std::uint32_t b) {
            const double la = g.edge(a).left, lb = g.edge(b).left;
            return la < lb || (la == lb && a < b);
        };
        for (std::size_t l = 0; l < levels; ++l) {
            if (l > 0) {
                const std::size_t half = std::size_t{1} << (l - 1);
                const auto at = [&](std::size_t k) {
                    return ranks.begin() + static_cast<std::ptrdiff_t>(std::min(k, m_));
                };
                for (std::size_t start = 0; start < m_; start += 2 * half)
                    std::merge(at(start), at(start + half), at(start + half), at(start + 2 * half),
                               merged.begin() + static_cast<std::ptrdiff_t>(start), byLeft);
                ranks.swap(merged);
            }
            lefts_[l].resize(m_);
            where_[l].resize(m_);
            for (std::size_t k = 0; k < m_; ++k) {
                lefts_[l][k] = g.edge(ranks[k]).left;
                where_[l][ranks[k]] = static_cast<std::uint32_t>(k);
            }
        }
    }

    // Enters a line; its rank must be higher than every rank entered before.
    void enter(std::size_t rank) {
        for (std::size_t l = 0; l < lefts_.size(); ++l) {
            const std::size_t k = where_[l][rank], start = (k >> l) << l;
            int* tree = best_[l].data() + 2 * start;
            for (std::size_t j = blockSize(l, start) + (k - start); j >= 1; j >>= 1)
                tree[j] = static_cast<int>(rank);
        }
    }
    // Takes an entered line out (present false) or puts it back.
    void set(std::size_t rank, bool present) {
        for (std::size_t l = 0; l < lefts_.size(); ++l) {
            const std::size_t k = where_[l][rank], start = (k >> l) << l;
            int* tree = best_[l].data() + 2 * start;
            std::size_t j = blockSize(l, start) + (k - start);
            tree[j] = present ? static_cast<int>(rank) : -1;
            for (j >>= 1; j >= 1; j >>= 1) tree[j] = std::max(tree[2 * j], tree[2 * j + 1]);
        }
    }

    // The highest entered rank among positions [hlo, hhi) by height with a left edge close to a's;
    // -1 for none.
    int best(const Edges& a, std::size_t hlo, std::size_t hhi) const {
        int out = -1;
        for (std::size_t l = 0, lo = hlo, hi = hhi; lo < hi; ++l, lo >>= 1, hi >>= 1) {
            if (lo & 1) out = std::max(out, inBlock(a, l, (lo++) << l));
            if (hi & 1) out = std::max(out, inBlock(a, l, (--hi) << l));
        }
        return out;
    }

  private:
    std::size_t blockSize(std::size_t level, std::size_t start) const {
        return std::min(std::size_t{1} << level, m_ - start);
    }
    int inBlock(const Edges& a, std::size_t level, std::size_t start) const {
        const std::size_t size = blockSize(level, start);
        const auto block = lefts_[level].begin() + static_cast<std::ptrdiff_t>(start);
        const auto end = block + static_cast<std::ptrdiff_t>(size);
        // a.left − left falls as left rises: the close ones form one run.
        const double reach = 2.5 * a.height;
        const auto first =
            std::partition_point(block, end, [&](double left) { return !(a.left - left < reach); });
        const auto last =
            std::partition_point(first, end, [&](double left) { return a.left - left > -reach; });
        std::size_t lo = static_cast<std::size_t>(first - block) + size,
                    hi = static_cast<std::size_t>(last - block) + size;
        const int* tree = best_[level].data() + 2 * start;
        int out = -1;
        for (; lo < hi; lo >>= 1, hi >>= 1) {
            if (lo & 1) out = std::max(out, tree[lo++]);
            if (hi & 1) out = std::max(out, tree[--hi]);
        }
        return out;
    }

    std::size_t m_;
    std::vector<std::vector<double>> lefts_;         // per level: blocks of the order by height, by left
    std::vector<std::vector<int>> best_;             // per level: a maximum tree per block
    std::vector<std::vector<std::uint32_t>> where_;  // per level: each rank's place
};

// Windows of up to `directWindow` lines are tested line by line (512 lines: a few hundred
// nanoseconds), larger ones through the rank tree (some microseconds).
void linkGroup(Group& g, std::size_t directWindow, std::vector<std::optional<std::size_t>>& next) {
    struct Pending {
        std::size_t rank;
        Window w;
    };
    std::vector<Pending> large;
    for (std::size_t k = 0; k < g.size(); ++k) {
        const Edges& a = g.edge(k);
        const Window w = g.window(a);
        if (w.lo >= w.hi) continue;
        if (w.hi - w.lo > directWindow) {
            large.push_back({k, w});
            continue;
        }
        // From the highest rank down: the first line that continues has the smallest gap; of equal
        // gaps the earliest line wins.
        std::optional<double> best;
        std::optional<std::size_t>& out = next[g.line(k)];
        double gap;
        for (std::size_t r = w.hi; r-- > w.lo;) {
            if (r == k || !continues(a, g.edge(r), gap)) continue;
            if (best && gap != *best) break;
            if (!best || g.line(r) < *out) out = g.line(r);
            best = gap;
        }
    }
    if (large.empty()) return;
    g.sortByHeight();
    for (Pending& q : large) g.addHeights(g.edge(q.rank), q.w);

    // Lines enter the tree in the order of their ranks; each query comes once every line below the
    // upper end of its window has entered, so the highest rank it finds has the smallest gap.
    std::sort(large.begin(), large.end(), [](const Pending& a, const Pending& b) { return a.w.hi < b.w.hi; });
    RankTree tree(g);
    std::size_t entered = 0;
    for (const Pending& q : large) {
        for (; entered < q.w.hi; ++entered) tree.enter(entered);
        const Edges& a = g.edge(q.rank);
        // A line only lies in its own window when its height is lost in rounding.
        const bool self = q.rank < entered;
        if (self) tree.set(q.rank, false);
        const int found = tree.best(a, q.w.hlo, q.w.hhi);
        if (self) tree.set(q.rank, true);
        if (found < 0 || static_cast<std::size_t>(found) < q.w.lo) continue;
        // Lower ranks whose distinct tops round to the same gap: the earliest line of those wins.
        const double gap = a.bottom - g.edge(static_cast<std::size_t>(found)).top;
        std::size_t choice = g.line(static_cast<std::size_t>(found));
        double other;
        for (std::size_t r = static_cast<std::size_t>(found);
             r-- > q.w.lo && a.bottom - g.edge(r).top == gap;)
            if (r != q.rank && g.line(r) < choice && continues(a, g.edge(r), other)) choice = g.line(r);
        next[g.line(q.rank)] = choice;
    }
}

}  // namespace

// Lines of one display and source; for each line only the lines whose top edge lies in the gap
// window below it are candidates, tested one by one when they are few and through a rank tree when
// they are many. The same result as comparing all pairs.
std::vector<std::optional<std::size_t>> TextIndex::computeNext(const std::vector<TextLinePtr>& lines,
                                                               std::size_t directWindow) {
    std::vector<std::optional<std::size_t>> next(lines.size());
    if (lines.size() < 2) return next;
    std::vector<Edges> edges(lines.size());
    std::map<std::pair<int, TextLine::Source>, std::vector<std::size_t>> groups;
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const Rect& b = lines[k]->box();
        edges[k] = {b.maxY(), b.minY(), b.minX(), b.height};
        const Edges& e = edges[k];
        if (!std::isfinite(e.top) || !std::isfinite(e.bottom) || !std::isfinite(e.left) ||
            !std::isfinite(e.height) || !(e.height > 0))
            continue;
        groups[{lines[k]->screen(), lines[k]->source()}].push_back(k);
    }
    for (auto& [key, members] : groups) {
        if (members.size() < 2) continue;
        Group group(edges, std::move(members));
        linkGroup(group, directWindow, next);
    }
    return next;
}

}  // namespace zendrik
