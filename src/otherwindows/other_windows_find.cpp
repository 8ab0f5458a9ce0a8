/*
 * Searches window readings for a query and turns a character range of a line into a rectangle. The
 * query is prepared once, then each window's folded lines are scanned, and the first counted line
 * supplies the excerpt along with a line index and range in the form the rectangle lookup takes.
 * Both entry points are static and work only on their arguments, so they need none of the class's
 * locking.
 */
#include <algorithm>

#include "otherwindows/other_windows.h"
#include "text/utf.h"

namespace zendrik {
namespace {

constexpr std::ptrdiff_t kBefore = 30;        // characters of the excerpt before the occurrence
constexpr std::ptrdiff_t kAfter = 50;         // and after its end
constexpr const char* kCut = "\xE2\x80\xA6";  // …

// Characters [from, to) of `text`, whose characters begin at `starts`.
std::string characters(const std::string& text, const std::vector<std::size_t>& starts, std::size_t from,
                       std::size_t to) {
    // An index at or past the last character maps to the end of the text, so `to` may equal the
    // character count. `from` must not exceed `to`, or the unsigned length would wrap.
    const std::size_t a = from < starts.size() ? starts[from] : text.size();
    const std::size_t b = to < starts.size() ? starts[to] : text.size();
    return text.substr(a, b - a);
}

}  // namespace

std::vector<OffscreenMatch> OtherWindows::find(std::string_view query, const Readings& windows,
                                               const std::set<std::string>& visible, MatchOptions options) {
    std::vector<OffscreenMatch> out;
    std::optional<PreparedQuery> q = PreparedQuery::make(query, options);
    if (!q) return out;
    const std::size_t n = q->count();
    for (const OffscreenWindowPtr& w : windows) {
        if (!w) continue;
        // Needle and lines must be folded in the same form to be comparable, so the form is chosen
        // per window.
        const Fold::Form form = q->form(w->recognised());
        const std::vector<std::uint32_t>& needle = q->folded(form);
        const std::vector<std::vector<std::uint32_t>>& texts = w->folded(form);
        OffscreenMatch m;
        m.window = w;
        bool excerpt = false;
        for (std::size_t i = 0; i < texts.size() && i < w->lines.size(); ++i) {
            if (texts[i].size() < n) continue;
            int count = 0;
            std::size_t first = 0;
            Matcher::scan(texts[i], needle, w->plain()[i], options.wordStart, [&](std::size_t at) {
                if (count == 0) first = at;
                ++count;
            });
            if (count == 0) continue;
            // Tested before counting, so a visible line adds nothing to the count and cannot
            // supply the excerpt.
            if (!visible.empty() && visible.count(visibleLineKey(w->lines[i]))) continue;
            m.count += count;
            if (excerpt) continue;
            excerpt = true;
            const std::string& line = w->lines[i];
            const std::vector<std::size_t> starts = utf::graphemeStarts(line);
            const auto total = static_cast<std::ptrdiff_t>(starts.size());
            // Signed, because a match near the start gives a negative `lo`. With first = 40, n = 5
            // and 120 characters, the excerpt is [10, 95), cut at both ends.
            const std::ptrdiff_t lo = static_cast<std::ptrdiff_t>(first) - kBefore;
            const std::ptrdiff_t hi = static_cast<std::ptrdiff_t>(first + n) + kAfter;
            std::string snippet =
                characters(line, starts, static_cast<std::size_t>(std::max<std::ptrdiff_t>(lo, 0)),
                           static_cast<std::size_t>(std::min(hi, total)));
            if (lo > 0) snippet = kCut + snippet;
            if (hi < total) snippet += kCut;
            m.snippet = std::move(snippet);
            m.firstLine = static_cast<int>(i);
            m.firstRange = CharRange{first, first + n};
        }
        if (m.count >= 1) out.push_back(std::move(m));
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const OffscreenMatch& a, const OffscreenMatch& b) { return a.count > b.count; });
    return out;
}

std::optional<Rect> OtherWindows::box(const OffscreenWindow& w, int line, CharRange range) {
    if (!w.lineBoxes || line < 0 || static_cast<std::size_t>(line) >= w.lines.size()) return std::nullopt;
    const Rect& b = (*w.lineBoxes)[static_cast<std::size_t>(line)];
    const std::size_t len = w.plain()[static_cast<std::size_t>(line)].size();
    const std::size_t lo = range.start;
    const std::size_t hi = std::min(range.end, len);
    // Also catches an empty line, so the division below never sees a zero length.
    if (lo >= hi) return std::nullopt;
    // Characters are taken as equally wide: a box 0.4 wide with 20 characters gives 0.02 each, so
    // range [5, 10) starts 0.1 in and is 0.1 wide.
    const double cw = b.width / static_cast<double>(len);
    return Rect{b.minX() + cw * static_cast<double>(lo), b.minY(), cw * static_cast<double>(hi - lo),
                b.height};
}

}  // namespace zendrik
