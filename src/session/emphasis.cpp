/*
 * Cuts a snippet at the matcher's character ranges into plain and emphasised strings, turning
 * grapheme positions into byte offsets.
 */
#include "session/emphasis.h"

#include "text/utf.h"

namespace zendrik::Emphasis {

std::vector<EmphasisPiece> text(std::string_view text, std::string_view query, bool lookalikes,
                                MatchOptions options) {
    std::vector<std::size_t> starts = utf::graphemeStarts(text);
    std::size_t count = starts.size();
    // The position just past the last grapheme maps to the byte length, so a range that reaches
    // the end of the text still gets a valid end offset.
    auto byteAt = [&](std::size_t character) { return character < count ? starts[character] : text.size(); };
    std::vector<EmphasisPiece> pieces;
    auto add = [&](std::size_t from, std::size_t to, bool emphasised) {
        if (from >= to) return;
        std::size_t b = byteAt(from), e = byteAt(to);
        pieces.push_back({std::string(text.substr(b, e - b)), emphasised});
    };
    std::size_t pos = 0;
    for (const CharRange& r : Matcher::ranges(query, text, lookalikes, options)) {
        if (r.start < pos || r.end > count || r.start >= r.end) continue;
        add(pos, r.start, false);
        add(r.start, r.end, true);
        pos = r.end;
    }
    add(pos, count, false);
    return pieces;
}

}  // namespace zendrik::Emphasis
