/*
 * Searches folded lines of text for a query and returns the hits as boxes. The query is trimmed
 * and folded once; an exact pass then runs over the index and its alternate, looking inside lines
 * and across the break to the following line. If that finds nothing and the query is long enough,
 * a fuzzy pass revisits the lines noted by the exact pass. Both passes append to one list, which
 * is then thinned of near-duplicates and sorted into reading order. Offsets found in one folded
 * form are reused in the others, which works because the forms hold one code per character.
 */
#include "text/matcher.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>

#include "text/reading_order.h"

namespace zendrik {
namespace {

using Codes = std::vector<std::uint32_t>;
using Span = std::span<const std::uint32_t>;

// The size test comes before the read, so an offset more than one past the end of `words` counts
// as a word start instead of reading outside the span.
bool startsWordAt(Span words, std::size_t at) {
    return at == 0 || at > words.size() || !Fold::isWordChar(words[at - 1]);
}

// The exact scan: leftmost occurrences, never overlapping; the first code is tested before the rest.
// Returns whether the needle's first code occurs at any offset where a hit could start.
template <typename Hit>
bool exactScan(Span text, Span needle, Span words, bool wordStart, Hit&& hit) {
    std::size_t q = needle.size(), n = text.size();
    // An empty needle has no first code to read, and a text shorter than the needle would make n -
    // q wrap around.
    if (q == 0 || n < q) return false;
    std::uint32_t first = needle[0];
    const std::uint32_t* t = text.data();
    // With 10 codes of text and a needle of 3, the possible starts are 0 to 7 and this points at
    // 8. Any start before it leaves room for the whole needle, so the comparison below needs no
    // bounds test.
    const std::uint32_t* last = t + (n - q) + 1;  // one past the last possible start
    bool seen = false;
    for (const std::uint32_t* p = t; p < last;) {
        p = std::find(p, last, first);
        if (p == last) break;
        seen = true;
        auto i = static_cast<std::size_t>(p - t);
        if (std::equal(needle.begin() + 1, needle.end(), p + 1) && (!wordStart || startsWordAt(words, i))) {
            hit(i);
            // Going on after the hit keeps hits apart: "aa" in "aaaa" is found at 0 and 2, not at
            // 1. A failed start advances by one code only, since a hit may begin right behind it.
            p += q;
        } else {
            ++p;
        }
    }
    return seen;
}

// The length is tested first because the iterator range would otherwise run past the end of `a`.
bool equalAt(Span a, std::size_t at, Span b) {
    return at + b.size() <= a.size() &&
           std::equal(b.begin(), b.end(), a.begin() + static_cast<std::ptrdiff_t>(at));
}

// Whether removing one code from `longer` (one code longer than `shorter`) gives `shorter`.
bool oneDeletion(Span longer, Span shorter) {
    // Skips the common beginning, drops one code of `longer` and compares the rest. For "abcd" and
    // "abd" k stops at 2, and "d" is compared with what follows the "c".
    std::size_t k = 0;
    while (k < shorter.size() && longer[k] == shorter[k]) ++k;
    return std::equal(shorter.begin() + static_cast<std::ptrdiff_t>(k), shorter.end(),
                      longer.begin() + static_cast<std::ptrdiff_t>(k) + 1);
}

// The fuzzy acceptance test: same first code and within one edit of the needle.
bool withinOneEdit(Span window, Span needle) {
    if (window.empty() || needle.empty() || window[0] != needle[0]) return false;
    if (window.size() == needle.size()) {
        // Equal lengths allow one replaced code; two swapped neighbours count as two differences
        // and are refused. Counting stops at the second difference.
        std::size_t differences = 0;
        for (std::size_t k = 0; k < window.size() && differences < 2; ++k)
            differences += window[k] != needle[k];
        return differences <= 1;
    }
    if (window.size() + 1 == needle.size()) return oneDeletion(needle, window);
    if (window.size() == needle.size() + 1) return oneDeletion(window, needle);
    return false;
}

// The shared area as a fraction of the smaller box, so a small box lying inside a large one gives
// 1. When the smaller area is below 1 the shared area itself is returned, which avoids dividing by
// zero or by a tiny number.
double overlap(const Rect& a, const Rect& b) {
    Rect inter = a.intersection(b);
    if (inter.isEmpty() || !(inter.width > 0 && inter.height > 0)) return 0;
    double m = std::min(a.area(), b.area());
    return m >= 1 ? inter.area() / m : inter.area();
}

// Finds, among the matches taken so far, one on the same screen whose first box overlaps a new
// match's by more than 0.5. Only boxes that intersect can overlap, so the taken boxes are kept in a
// grid of cells and a new match is compared with those sharing a cell; boxes too large or not
// finite are compared with everything. The answer is the same as comparing with every match.
class DuplicateFilter {
  public:
    DuplicateFilter(const std::vector<Match>& taken, std::size_t expected) : taken_(taken) {
        // The capacity must stay a power of two, because probing wraps with size - 1 as a bit
        // mask. For 1500 expected matches it doubles from 64 up to 8192.
        std::size_t capacity = 64;
        while (capacity < 4 * expected) capacity *= 2;
        slots_.assign(capacity, Slot{});
        nodes_.reserve(2 * expected);
    }

    // Compares first boxes only, so both matches need at least one box. The screen is tested again
    // in `covers`, which is why two cells sharing a key cannot produce a false duplicate.
    bool isDuplicate(const Match& m) const {
        auto covers = [&](std::size_t k) {
            return taken_[k].screen == m.screen && overlap(taken_[k].boxes.front(), m.boxes.front()) > 0.5;
        };
        Cells c;
        // A box without cells cannot be looked up in the grid, so it is compared with every match
        // taken.
        if (!cellsOf(m.boxes.front(), c)) {
            for (std::size_t k = 0; k < taken_.size(); ++k)
                if (covers(k)) return true;
            return false;
        }
        for (std::size_t k : wide_)
            if (covers(k)) return true;
        for (long long y = c.y0; y <= c.y1; ++y)
            for (long long x = c.x0; x <= c.x1; ++x) {
                const Slot* slot = find(key(m.screen, x, y));
                for (std::int32_t n = slot ? slot->head : -1; n >= 0;
                     n = nodes_[static_cast<std::size_t>(n)].next)
                    if (covers(nodes_[static_cast<std::size_t>(n)].match)) return true;
            }
        return false;
    }

    // Records taken_.back().
    void added() {
        // Must run once after each push to the taken list and before the next lookup; a match not
        // recorded here would be missed by the grid search.
        std::size_t k = taken_.size() - 1;
        Cells c;
        if (!cellsOf(taken_[k].boxes.front(), c)) {
            wide_.push_back(k);
            return;
        }
        for (long long y = c.y0; y <= c.y1; ++y)
            for (long long x = c.x0; x <= c.x1; ++x) {
                // The reference stays valid while the node is added, because only `insert` can
                // reallocate the slots. The new node points to the old head, so a cell's list runs
                // from newest to oldest.
                Slot& slot = insert(key(taken_[k].screen, x, y));
                nodes_.push_back({k, slot.head});
                slot.head = static_cast<std::int32_t>(nodes_.size() - 1);
            }
    }

  private:
    static constexpr double kCell = 64;
    static constexpr long long kMaxCells = 64;
    struct Cells {
        long long x0, x1, y0, y1;
    };
    struct Slot {
        std::uint64_t key = 0;
        std::int32_t head = -1;  // -1: empty slot
    };
    struct Node {
        std::size_t match;
        std::int32_t next;
    };

    // Gives the inclusive range of cells a box touches, or false when it belongs in `wide_`. A box
    // from x = 100 to 200 covers columns 1 to 3.
    static bool cellsOf(const Rect& r, Cells& c) {
        // Rounding down rather than towards zero keeps cells equally wide on both sides of the
        // origin: -10 falls in cell -1, not in cell 0 with +10.
        double x0 = std::floor(r.minX() / kCell), x1 = std::floor(r.maxX() / kCell);
        double y0 = std::floor(r.minY() / kCell), y1 = std::floor(r.maxY() / kCell);
        // Both tests come before the casts, since converting a NaN, an infinity or a value out of
        // range to an integer is undefined.
        if (!(std::isfinite(x0) && std::isfinite(x1) && std::isfinite(y0) && std::isfinite(y1))) return false;
        if (std::abs(x0) > 1e12 || std::abs(x1) > 1e12 || std::abs(y0) > 1e12 || std::abs(y1) > 1e12)
            return false;
        c = {static_cast<long long>(x0), static_cast<long long>(x1), static_cast<long long>(y0),
             static_cast<long long>(y1)};
        return (c.x1 - c.x0 + 1) * (c.y1 - c.y0 + 1) <= kMaxCells;
    }
    // Different cells may share a key; that only adds candidates to compare.
    static std::uint64_t key(int screen, long long x, long long y) {
        std::uint64_t h = static_cast<std::uint64_t>(screen) * 0x9E3779B97F4A7C15ull;
        h ^= static_cast<std::uint64_t>(x) + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
        h ^= static_cast<std::uint64_t>(y) + 0x94D049BB133111EBull + (h << 6) + (h >> 2);
        h ^= h >> 31;
        return h * 0xBF58476D1CE4E5B9ull;
    }
    // Linear probing that ends at the key or at the first empty slot. It terminates because
    // `insert` keeps at least half of the slots empty, and an empty slot proves absence because
    // entries are not removed.
    const Slot* find(std::uint64_t k) const {
        std::size_t mask = slots_.size() - 1;
        for (std::size_t i = static_cast<std::size_t>(k >> 7) & mask;; i = (i + 1) & mask) {
            if (slots_[i].head < 0) return nullptr;
            if (slots_[i].key == k) return &slots_[i];
        }
    }
    // Returns the slot of the key, claiming an empty one if needed. A claimed slot still has head
    // -1 and looks empty until the caller sets the head, so that must happen before another lookup
    // or insertion.
    Slot& insert(std::uint64_t k) {
        // Growing comes before probing so that the returned reference points into the final table.
        // With 64 slots and 32 in use, the next call doubles the table.
        if (2 * (used_ + 1) > slots_.size()) grow();
        std::size_t mask = slots_.size() - 1;
        for (std::size_t i = static_cast<std::size_t>(k >> 7) & mask;; i = (i + 1) & mask) {
            if (slots_[i].head < 0) {
                ++used_;
                slots_[i].key = k;
                return slots_[i];
            }
            if (slots_[i].key == k) return slots_[i];
        }
    }
    // Places the used slots anew, because their positions depend on the mask. Keys are already
    // distinct, so finding a free slot is enough, and the heads stay valid because they are
    // indexes into `nodes_`.
    void grow() {
        std::vector<Slot> old(slots_.size() * 2, Slot{});
        old.swap(slots_);
        std::size_t mask = slots_.size() - 1;
        for (const Slot& s : old) {
            if (s.head < 0) continue;
            std::size_t i = static_cast<std::size_t>(s.key >> 7) & mask;
            while (slots_[i].head >= 0) i = (i + 1) & mask;
            slots_[i] = s;
        }
    }

    // Refers to the caller's vector, which must outlive the filter and keep its order, as nodes
    // and `wide_` store positions in it.
    const std::vector<Match>& taken_;
    std::vector<Slot> slots_;
    std::size_t used_ = 0;
    std::vector<Node> nodes_;
    std::vector<std::size_t> wide_;
};

// Matches in reading order (the bounded merge sort of reading_order.h), each moved once.
void stableSortMatches(std::vector<Match>& v) {
    std::vector<ReadingKey> keys(v.size());
    for (std::size_t k = 0; k < v.size(); ++k) {
        const Rect& r = v[k].boxes.front();
        // The first box stands for the whole match, so a match across two lines is sorted by where
        // it begins.
        keys[k] = {v[k].screen, r.midY(), std::abs(r.height), r.minX()};
    }
    std::vector<Match> sorted;
    sorted.reserve(v.size());
    for (std::size_t k : readingOrder(keys)) sorted.push_back(std::move(v[k]));
    v.swap(sorted);
}

// The box of characters [start, end) of a line; a recognised line falls back to its whole box, an
// accessibility line gives nothing and its hit is dropped.
std::optional<Rect> hitBox(const TextLine& line, std::size_t start, std::size_t end) {
    auto box = line.box(static_cast<std::ptrdiff_t>(start), static_cast<std::ptrdiff_t>(end));
    if (box) return box;
    if (line.source() == TextLine::Source::ocr) return line.box();
    return std::nullopt;
}

// Where a hit across a line break lies. `tailStart` and `usable` are offsets in the first line,
// the latter being its end without trailing spaces and hyphen; `offset` counts from the start of
// the joined text.
struct CrossLine {
    std::size_t tailStart = 0, tailLength = 0, joinerLength = 0, offset = 0, usable = 0;
};

// The codes of tail + joiner + head, read in place from one form's arrays of the two lines.
struct Joined {
    Span a, b;
    std::size_t tailStart, tailLength, joinerLength, headLength;

    std::size_t size() const { return tailLength + joinerLength + headLength; }
    // The three parts are told apart by position alone, so no joined copy is made. The joiner has
    // length 0 or 1 and reads as a space.
    std::uint32_t operator[](std::size_t k) const {
        if (k < tailLength) return a[tailStart + k];
        if (k < tailLength + joinerLength) return 32;
        return b[k - tailLength - joinerLength];
    }
    bool holds(std::size_t i, Span needle) const {
        if (i + needle.size() > size()) return false;
        for (std::size_t k = 0; k < needle.size(); ++k)
            if ((*this)[i + k] != needle[k]) return false;
        return true;
    }
};

std::optional<CrossLine> crossLineHit(const TextLine& line, const TextLine& following, Fold::Form form,
                                      Span needle, bool wordStart) {
    // Example: needle "window", lines "the win-" and "dow closed". Dropping the hyphen gives t =
    // 7, so the tail is the 6 codes from offset 1 and there is no joiner. The search starts at 1
    // and succeeds at offset 3 of "he window cl", which is offset 4 of the first line.
    Span a = line.folded(form);
    std::size_t q = needle.size();
    std::size_t t = a.size();
    while (t > 0 && a[t - 1] == 32) --t;
    bool hyphenated = false;
    if (t > 0 && a[t - 1] == 45) {
        --t;
        hyphenated = true;
    }
    std::size_t tailStart = t > q ? t - q : 0;
    std::size_t tailLength = t - tailStart, joinerLength = hyphenated ? 0 : 1;
    // The hit starts on this line and takes at least one code of the next one.
    std::size_t from = tailLength + joinerLength + 1 > q ? tailLength + joinerLength + 1 - q : 0;
    // Most lines end without the needle's first code; they are done before the next line is read.
    if (from >= tailLength || std::find(a.begin() + static_cast<std::ptrdiff_t>(tailStart + from),
                                        a.begin() + static_cast<std::ptrdiff_t>(t),
                                        needle[0]) == a.begin() + static_cast<std::ptrdiff_t>(t))
        return std::nullopt;
    Span b = following.folded(form);
    // At most q codes of the next line are needed, since a hit starts before them.
    Joined s{a, b, tailStart, tailLength, joinerLength, std::min(q, b.size())};
    if (s.size() < q) return std::nullopt;
    Span plain = line.plain();
    for (std::size_t i = from; i + q <= s.size() && i < s.tailLength; ++i) {
        if (s[i] != needle[0] || !s.holds(i, needle)) continue;
        // Word starts are judged on the plain codes, not on the lookalike ones, at the same offset
        // in the line.
        if (wordStart && !startsWordAt(plain, tailStart + i)) continue;
        return CrossLine{tailStart, s.tailLength, s.joinerLength, i, t};
    }
    return std::nullopt;
}

// State shared by the passes over one query. `exact` must have run for all indexes, in order,
// before `fuzzy`, because each call adds the list of candidate lines for its index.
struct Search {
    const PreparedQuery& query;
    std::vector<Match>& out;
    // When the one-character-difference pass may follow: per index, the lines holding the needle's
    // first code anywhere, the only lines where that pass can accept a window.
    bool collectFuzzy = false;
    std::vector<std::vector<std::size_t>> fuzzyLines;

    // The exact pass over one index.
    void exact(const TextIndex& index) {
        const auto& lines = index.lines();
        const auto& next = index.next();
        std::size_t begin = out.size();
        bool wordStart = query.options.wordStart;
        if (collectFuzzy) fuzzyLines.emplace_back();
        for (std::size_t f = 0; f < lines.size(); ++f) {
            const TextLine& line = *lines[f];
            Fold::Form form = query.form(line.source() == TextLine::Source::ocr);
            Span needle = query.folded(form);
            std::size_t q = needle.size();
            Span plain = line.plain();
            Span text = line.folded(form);
            bool checkLookalike = form == Fold::Form::lookalike;
            bool seen = exactScan(text, needle, plain, wordStart, [&](std::size_t j) {
                auto box = hitBox(line, j, j + q);
                if (!box) return;
                // If the plain codes match the plain query here too, the hit did not depend on
                // lookalike folding.
                bool lookalike = checkLookalike && !equalAt(plain, j, query.main);
                out.push_back(Match{{*box}, lines[f], line.screen(), false, lookalike});
            });
            if (collectFuzzy) {
                // The scan looked at starts up to n - q; the rest of the line is checked here.
                std::size_t from = text.size() >= q ? text.size() - q + 1 : 0;
                if (seen || std::find(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(),
                                      needle[0]) != text.end())
                    fuzzyLines.back().push_back(f);
            }
            if (next[f] && query.main.size() >= 3) crossLine(lines[f], lines[*next[f]], form, needle);
            // The limit is counted from this index's first hit, so a full first index does not
            // keep the second from being searched. It is tested between lines, so a line with many
            // hits may go beyond it.
            if (out.size() - begin > Matcher::maxMatches - 1) break;
        }
    }

    void crossLine(const TextLinePtr& line, const TextLinePtr& following, Fold::Form form, Span needle) {
        auto hit = crossLineHit(*line, *following, form, needle, query.options.wordStart);
        if (!hit) return;
        std::size_t q = needle.size();
        std::size_t start = hit->tailStart + hit->offset;
        // Takes off what the tail and the joiner used; what remains is the hit's length on the
        // next line. In the "window" example this is 3 + 6 - 6 - 0 = 3, for "dow".
        std::size_t end = hit->offset + q - hit->tailLength - hit->joinerLength;
        auto first = hitBox(*line, start, hit->usable);
        if (!first) return;
        auto second = hitBox(*following, 0, end);
        if (!second) return;
        bool lookalike = false;
        if (form == Fold::Form::lookalike) {
            Span b = following->plain();
            // The same layout over the plain codes lets the hit's offset be reused to test whether
            // the plain query matches as well.
            Joined plain{line->plain(),        b, hit->tailStart, hit->tailLength, hit->joinerLength,
                         std::min(q, b.size())};
            lookalike = !plain.holds(hit->offset, query.main);
        }
        out.push_back(Match{{*first, *second}, line, line->screen(), false, lookalike});
    }

    // The one-character-difference pass over the lines of one index that hold the needle's first
    // code (the other lines cannot give a window).
    void fuzzy(const TextIndex& index, const std::vector<std::size_t>& candidates) {
        const auto& lines = index.lines();
        std::size_t begin = out.size();
        bool wordStart = query.options.wordStart;
        for (std::size_t f : candidates) {
            const TextLine& line = *lines[f];
            Fold::Form form = query.form(line.source() == TextLine::Source::ocr);
            Span needle = query.folded(form);
            Span text = line.folded(form);
            Span plain = line.plain();
            std::size_t q = needle.size(), n = text.size();
            // The shortest window is q - 1 codes, so shorter lines are skipped.
            if (n > 0 && n + 1 >= q) {
                for (std::size_t p = 0; p < n;) {
                    // Only a window that begins with the needle's first code can be accepted.
                    if (text[p] != needle[0]) {
                        // Jumps to the next candidate start, or to n, which ends the loop.
                        p = static_cast<std::size_t>(
                            std::find(text.begin() + static_cast<std::ptrdiff_t>(p), text.end(), needle[0]) -
                            text.begin());
                        continue;
                    }
                    if (wordStart && !startsWordAt(plain, p)) {
                        ++p;
                        continue;
                    }
                    std::size_t accepted = 0;
                    // The needle's own length is tried first, then one code less, then one more,
                    // and the first fit wins. For "hello" in "helo wo", the window "helo " differs
                    // in two places, but "helo" is the needle with one code removed.
                    for (std::size_t h : {q, q - 1, q + 1}) {
                        if (p + h > n) continue;
                        if (withinOneEdit(text.subspan(p, h), needle)) {
                            accepted = h;
                            break;
                        }
                    }
                    if (accepted == 0) {
                        ++p;
                        continue;
                    }
                    if (auto box = hitBox(line, p, p + accepted)) {
                        bool lookalike = form == Fold::Form::lookalike &&
                                         !withinOneEdit(plain.subspan(p, accepted), query.main);
                        out.push_back(Match{{*box}, lines[f], line.screen(), true, lookalike});
                    }
                    // Continues behind the accepted window even when it had no box, so windows do
                    // not overlap.
                    p += accepted;
                }
            }
            if (out.size() - begin > Matcher::maxMatches - 1) break;
        }
    }
};

bool isTrimmed(UChar32 c) {
    return u_isUWhiteSpace(c);
}

// Returns a view into the caller's bytes, decoding whole characters from both ends. An ill-formed
// sequence decodes to a negative value and stops the trimming, so it stays in the query.
std::string_view trim(std::string_view s) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
    auto length = static_cast<std::int32_t>(s.size());
    std::int32_t start = 0;
    while (start < length) {
        std::int32_t i = start;
        UChar32 c;
        U8_NEXT(bytes, i, length, c);
        if (c < 0 || !isTrimmed(c)) break;
        start = i;
    }
    std::int32_t end = length;
    while (end > start) {
        std::int32_t i = end;
        UChar32 c;
        U8_PREV(bytes, start, i, c);
        if (c < 0 || !isTrimmed(c)) break;
        end = i;
    }
    return s.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start));
}

}  // namespace

std::optional<PreparedQuery> PreparedQuery::make(std::string_view query, MatchOptions options) {
    std::string_view trimmed = trim(query);
    if (trimmed.empty()) return std::nullopt;
    PreparedQuery q;
    q.options = options;
    q.main = Fold::fold(trimmed, options.caseSensitive ? Fold::Form::exactCase : Fold::Form::plain);
    // A prepared query therefore has at least one code, which the passes rely on when they read
    // needle[0].
    if (q.main.empty()) return std::nullopt;
    if (!options.caseSensitive && q.main.size() >= Matcher::lookalikeMinLength) {
        Codes l = q.main;
        // Replaces code by code, so both forms have the same length and offsets and window sizes
        // hold for either.
        for (auto& c : l) c = Fold::lookalike(c);
        q.lookalike = std::move(l);
    }
    return q;
}

Fold::Form PreparedQuery::form(bool recognised) const {
    if (options.caseSensitive) return Fold::Form::exactCase;
    if (lookalike && recognised) return Fold::Form::lookalike;
    return Fold::Form::plain;
}

// Falls back to `main` when there is no lookalike form. The reference points into this object, so
// the query must outlive any span made from it.
const std::vector<std::uint32_t>& PreparedQuery::folded(Fold::Form form) const {
    return form == Fold::Form::lookalike && lookalike ? *lookalike : main;
}

std::vector<Match> Matcher::find(std::string_view queryText, const TextIndex& index, bool fuzzy,
                                 MatchOptions options) {
    auto query = PreparedQuery::make(queryText, options);
    if (!query) return {};
    std::vector<const TextIndex*> indexes{&index};
    if (index.alternateOCR()) indexes.push_back(index.alternateOCR().get());

    std::vector<Match> collected;
    Search search{*query, collected};
    // With at least 5 codes, even the shortest accepted window keeps 4.
    search.collectFuzzy = fuzzy && query->main.size() >= 5;
    for (const TextIndex* i : indexes) search.exact(*i);
    // Runs only if neither index gave an exact hit, so exact and fuzzy matches are not mixed in
    // one result.
    if (collected.empty() && search.collectFuzzy)
        for (std::size_t k = 0; k < indexes.size(); ++k) search.fuzzy(*indexes[k], search.fuzzyLines[k]);

    // Near-duplicates: the same text in both indexes or in overlapping recognition bands.
    std::vector<Match> result;
    result.reserve(std::min(collected.size(), maxMatches));
    DuplicateFilter filter(result, result.capacity());
    for (auto& m : collected) {
        if (result.size() >= maxMatches) break;
        // The earlier match wins, so hits from the main index are preferred to their duplicates
        // from the alternate one.
        if (filter.isDuplicate(m)) continue;
        result.push_back(std::move(m));
        filter.added();
    }
    // Sorting has to wait until filtering is done, because the filter remembers matches by their
    // position in `result`.
    stableSortMatches(result);
    return result;
}

std::vector<CharRange> Matcher::ranges(std::string_view queryText, std::string_view text, bool lookalikes,
                                       MatchOptions options) {
    auto query = PreparedQuery::make(queryText, options);
    if (!query) return {};
    Fold::Form form = query->form(lookalikes);
    const Codes& needle = query->folded(form);
    // Kept apart from `folded` because word starts are judged on these codes, while the needle is
    // compared with the lookalike ones.
    Codes words = Fold::fold(text, form == Fold::Form::exactCase ? Fold::Form::exactCase : Fold::Form::plain);
    Codes folded = words;
    if (form == Fold::Form::lookalike)
        for (auto& c : folded) c = Fold::lookalike(c);
    std::vector<CharRange> out;
    exactScan(folded, needle, words, options.wordStart, [&](std::size_t i) {
        // The end is exclusive: "ab" in "xab ab" gives 1 to 3 and 4 to 6.
        out.push_back({i, i + needle.size()});
    });
    return out;
}

void Matcher::scan(std::span<const std::uint32_t> text, std::span<const std::uint32_t> query,
                   std::span<const std::uint32_t> words, bool wordStart,
                   const std::function<void(std::size_t)>& hit) {
    // The hits are reported through the callback during the call; an empty query reports none.
    exactScan(text, query, words, wordStart, [&](std::size_t i) { hit(i); });
}

bool Matcher::startsWord(std::span<const std::uint32_t> codes, std::size_t at) {
    return startsWordAt(codes, at);
}

}  // namespace zendrik
