#include "screen/ocr_layout.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

#include "text/utf.h"

namespace zendrik {
namespace {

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
        if (c < 0 || !u_isUWhiteSpace(c)) return false;
    }
    return true;
}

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

void emit(const std::vector<CleanWord>& words, std::size_t from, std::size_t to, const Normaliser& norm,
          std::vector<Observation>& out) {
    Observation obs;
    PixelBox box = words[from].box;
    for (std::size_t i = from; i < to; ++i) {
        const CleanWord& word = words[i];
        box = unite(box, word.box);
        if (word.confidence >= 0 && (obs.confidence < 0 || word.confidence < obs.confidence))
            obs.confidence = word.confidence;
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
    if (!hasLetterOrDigit(obs.text)) return;
    obs.box = norm(box);
    out.push_back(std::move(obs));
}

}  // namespace

std::vector<Observation> buildObservations(const std::vector<RawLine>& lines, int width, int height) {
    std::vector<Observation> out;
    if (width <= 0 || height <= 0) return out;
    const Normaliser norm{static_cast<double>(width), static_cast<double>(height)};
    for (const RawLine& line : lines) {
        std::vector<CleanWord> words;
        for (const RawWord& raw : line.words) {
            CleanWord word{raw.box, {}, raw.confidence};
            for (const RawSymbol& s : raw.symbols) {
                if (s.text.empty() || isBlank(s.text)) continue;
                word.symbols.push_back({utf::sanitize(s.text), s.box});
            }
            if (!word.symbols.empty()) words.push_back(std::move(word));
        }
        if (words.empty()) continue;

        std::vector<int> heights;
        for (const CleanWord& w : words) heights.push_back(w.box.height());
        std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
        const double maxGap = kLineSplitGap * heights[heights.size() / 2];

        std::size_t from = 0;
        for (std::size_t i = 1; i < words.size(); ++i) {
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
