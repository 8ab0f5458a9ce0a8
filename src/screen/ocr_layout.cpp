/*
 * Turns an engine's lines of words and symbols, in pixels, into observations with text, glyph
 * offsets and normalised boxes. buildObservations first cleans the words, then joins pieces that
 * continue one text row, then splits each row at wide gaps and hands every run of words to emit.
 * Joining comes before splitting, so the split measures its gaps against the median word height of
 * the joined row. Boxes stay in top-down pixels until emit converts them.
 */
#include "screen/ocr_layout.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

#include "text/utf.h"

namespace zendrik {
namespace {

// U8_NEXT moves i past at least one byte and sets c negative for ill-formed UTF-8, so bad bytes
// are skipped and the loop still ends.
bool hasLetterOrDigit(std::string_view s) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
    const auto n = static_cast<std::int32_t>(s.size());
    for (std::int32_t i = 0; i < n;) {
        UChar32 c;
        U8_NEXT(p, i, n, c);
        if (c >= 0 && u_isalnum(c)) return true;
    }
    return false;
}

bool isBlank(std::string_view s) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
    const auto n = static_cast<std::int32_t>(s.size());
    for (std::int32_t i = 0; i < n;) {
        UChar32 c;
        U8_NEXT(p, i, n, c);
        // Ill-formed bytes count as not blank, so a symbol holding them is kept and reaches
        // utf::sanitize.
        if (c < 0 || !u_isUWhiteSpace(c)) return false;
    }
    return true;
}

// Divides by w and h, so both must be non-zero; buildObservations returns early otherwise. With h
// = 100, a box from top 10 to bottom 30 gets y = (100 - 30) / 100 = 0.7 and height 0.2.
struct Normaliser {
    double w, h;
    Rect operator()(const PixelBox& b) const {
        return {b.left / w, (h - b.bottom) / h, b.width() / w, b.height() / h};
    }
};

PixelBox unite(const PixelBox& a, const PixelBox& b) {
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

// A word with its symbols' texts made well-formed, blank symbols left out.
struct CleanWord {
    PixelBox box;
    std::vector<RawSymbol> symbols;
    float confidence = -1;
};

// Needs from < to, as words[from] is read before the loop.
void emit(const std::vector<CleanWord>& words, std::size_t from, std::size_t to, const Normaliser& norm,
          std::vector<Observation>& out) {
    Observation obs;
    PixelBox box = words[from].box;
    for (std::size_t i = from; i < to; ++i) {
        const CleanWord& word = words[i];
        box = unite(box, word.box);
        // The lowest known confidence wins; words with a negative one are left out of the
        // comparison.
        if (word.confidence >= 0 && (obs.confidence < 0 || word.confidence < obs.confidence))
            obs.confidence = word.confidence;
        // The space goes in before the next glyph's start is taken, so it lies in no glyph's
        // [start, end) byte range.
        if (i > from) obs.text += ' ';
        const Rect wordBox = norm(word.box);
        for (const RawSymbol& s : word.symbols) {
            Glyph g;
            g.start = obs.text.size();
            obs.text += s.text;
            g.end = obs.text.size();
            g.box = norm(s.box);
            g.word = wordBox;
            obs.glyphs.push_back(g);
        }
    }
    // Tested on the whole run: a lone dash between words stays, while a run of nothing but bullets
    // is dropped.
    if (!hasLetterOrDigit(obs.text)) return;
    obs.box = norm(box);
    out.push_back(std::move(obs));
}

}  // namespace

namespace {

PixelBox boxOf(const std::vector<CleanWord>& words) {
    PixelBox box = words.front().box;
    for (const CleanWord& w : words) box = unite(box, w.box);
    return box;
}

// For an even count this is the upper of the two middle values: 4, 6, 8, 10 gives 8.
int medianSymbolWidth(const std::vector<CleanWord>& a, const std::vector<CleanWord>& b) {
    std::vector<int> widths;
    for (const auto* words : {&a, &b})
        for (const CleanWord& w : *words)
            for (const RawSymbol& s : w.symbols) widths.push_back(s.box.width());
    if (widths.empty()) return 0;
    std::nth_element(widths.begin(), widths.begin() + widths.size() / 2, widths.end());
    return widths[widths.size() / 2];
}

// Whether piece `b` continues piece `a` on the same text row: they overlap in height for most of
// the lower one, are of similar height, and b starts after a within kRowJoinGap character widths.
bool continuesRow(const std::vector<CleanWord>& a, const std::vector<CleanWord>& b) {
    const PixelBox pa = boxOf(a), pb = boxOf(b);
    const int ha = pa.height(), hb = pb.height();
    if (ha <= 0 || hb <= 0) return false;
    const int lower = std::min(ha, hb), higher = std::max(ha, hb);
    if (lower < kRowSimilarHeight * higher) return false;
    // Negative when the pieces lie in separate rows, which fails the next test because lower is
    // positive.
    const int overlap = std::min(pa.bottom, pb.bottom) - std::max(pa.top, pb.top);
    if (overlap < kRowOverlap * lower) return false;
    const int gap = pb.left - pa.right;
    const int charWidth = std::max(1, medianSymbolWidth(a, b));
    // With a character width of 10, gaps from -5 to 20 pass; the negative part tolerates boxes
    // that overlap slightly.
    return gap >= -charWidth / 2 && gap <= kRowJoinGap * charWidth;
}

}  // namespace

std::vector<Observation> buildObservations(const std::vector<RawLine>& lines, int width, int height) {
    std::vector<Observation> out;
    if (width <= 0 || height <= 0) return out;
    const Normaliser norm{static_cast<double>(width), static_cast<double>(height)};
    std::vector<std::vector<CleanWord>> rows;
    for (const RawLine& line : lines) {
        std::vector<CleanWord> words;
        for (const RawWord& raw : line.words) {
            CleanWord word{raw.box, {}, raw.confidence};
            for (const RawSymbol& s : raw.symbols) {
                if (s.text.empty() || isBlank(s.text)) continue;
                word.symbols.push_back({utf::sanitize(s.text), s.box});
            }
            // A word left without symbols goes with its box, so it affects neither the row's
            // extent nor its median height.
            if (!word.symbols.empty()) words.push_back(std::move(word));
        }
        if (!words.empty()) rows.push_back(std::move(words));
    }

    // Pieces of one text row that the engine split at gaps between columns become one line again,
    // so that a phrase across them is found; each piece joins the one it continues, left to right.
    for (bool merged = true; merged;) {
        // Each merge changes a box and shifts the indices, so the search restarts; it ends because
        // every merge removes one row.
        merged = false;
        for (std::size_t a = 0; a < rows.size() && !merged; ++a) {
            std::size_t best = rows.size();
            for (std::size_t b = 0; b < rows.size(); ++b) {
                if (b == a || !continuesRow(rows[a], rows[b])) continue;
                if (best == rows.size() || boxOf(rows[b]).left < boxOf(rows[best]).left) best = b;
            }
            if (best == rows.size()) continue;
            // Appending keeps the words in reading order, which the gap test between neighbours
            // below relies on. The words must be moved out before the erase.
            rows[a].insert(rows[a].end(), std::make_move_iterator(rows[best].begin()),
                           std::make_move_iterator(rows[best].end()));
            rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(best));
            merged = true;
        }
    }

    for (const std::vector<CleanWord>& words : rows) {
        std::vector<int> heights;
        for (const CleanWord& w : words) heights.push_back(w.box.height());
        std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
        const double maxGap = kLineSplitGap * heights[heights.size() / 2];

        std::size_t from = 0;
        for (std::size_t i = 1; i < words.size(); ++i) {
            // With a median height of 20 the limit is 30: a gap of 30 stays in the line, 31 splits
            // it.
            if (words[i].box.left - words[i - 1].box.right > maxGap) {
                emit(words, from, i, norm, out);
                from = i;
            }
        }
        emit(words, from, words.size(), norm, out);
    }
    return out;
}

}  // namespace zendrik
