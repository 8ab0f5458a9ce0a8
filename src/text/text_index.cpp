#include "text/text_index.h"

#include <algorithm>
#include <cmath>
#include <tuple>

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

// Lines of one display and source, sorted by their top edge; for each line only those whose top
// edge lies in the gap window below it are tested with the same rule as all pairs.
std::vector<std::optional<std::size_t>> TextIndex::computeNext(const std::vector<TextLinePtr>& lines) {
    std::vector<std::optional<std::size_t>> next(lines.size());
    if (lines.size() < 2) return next;
    struct Entry {
        int screen;
        TextLine::Source source;
        double top;
        std::size_t index;
    };
    std::vector<Entry> sorted;
    sorted.reserve(lines.size());
    for (std::size_t k = 0; k < lines.size(); ++k) {
        double top = lines[k]->box().maxY();
        // A line with an undefined edge is never a candidate (every comparison with it fails).
        if (std::isnan(top) || std::isnan(lines[k]->box().height) || std::isnan(lines[k]->box().minX()))
            continue;
        sorted.push_back({lines[k]->screen(), lines[k]->source(), top, k});
    }
    auto key = [](const Entry& e) { return std::tuple(e.screen, e.source, e.top, e.index); };
    std::sort(sorted.begin(), sorted.end(), [&](const Entry& a, const Entry& b) { return key(a) < key(b); });

    for (std::size_t i = 0; i < lines.size(); ++i) {
        const TextLine& a = *lines[i];
        double h = a.box().height;
        if (!(h > 0) || std::isinf(h)) {
            if (h > 0) next[i] = nextOf(lines, i);  // an infinite height: no window to search
            continue;
        }
        double bottom = a.box().minY();
        // gap = bottom - top of j must lie in (-0.4 h, 1.2 h); search a slightly wider window and
        // let the exact rule decide.
        double margin = 1e-9 * (std::abs(bottom) + h) + 1e-12;
        double lowTop = bottom - 1.2 * h - margin, highTop = bottom + 0.4 * h + margin;
        auto first = std::lower_bound(
            sorted.begin(), sorted.end(), std::tuple(a.screen(), a.source(), lowTop),
            [](const Entry& e, const auto& k) { return std::tuple(e.screen, e.source, e.top) < k; });
        std::optional<double> best;
        for (auto it = first; it != sorted.end(); ++it) {
            if (it->screen != a.screen() || it->source != a.source() || it->top > highTop) break;
            if (it->index == i) continue;
            auto gap = continuationGap(a, *lines[it->index]);
            if (gap && (!best || *gap < *best || (*gap == *best && it->index < *next[i]))) {
                best = gap;
                next[i] = it->index;
            }
        }
    }
    return next;
}

}  // namespace zendrik
