/*
 * Estimates where part of a recognised line lies when only the boxes of larger pieces are known.
 * The closure from recognisedRangeBox clamps and widens the asked range, asks the candidate
 * callback for the box of the widened text, cuts that box in proportion to estimated character
 * widths and maps the cut to global coordinates. Offsets are bytes throughout, while widths and
 * word limits are found character by character through utf::graphemeStarts. A missing or flat
 * candidate box ends the path with no result.
 */
#include "text/recognised_range_box.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "text/utf.h"

namespace zendrik {
namespace {

double asciiWidth(unsigned char c) {
    switch (c) {
        case 'i':
        case 'l':
        case 'j':
        case '|':
        case '!':
        case '.':
        case ',':
        case ':':
        case ';':
        case '\'':
        case 'I':
            return 0.45;
        case 'f':
        case 't':
        case 'r':
        case '-':
        case '(':
        case ')':
        case '[':
        case ']':
        case '/':
        case '\\':
            return 0.62;
        case 'm':
        case 'w':
        case 'M':
        case 'W':
        case '@':
            return 1.45;
        default:
            return (c >= 'A' && c <= 'Z') ? 1.2 : 1.0;
    }
}

using CaseMap = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

std::u16string mapCase(const std::u16string& s, CaseMap map) {
    // Case mapping can lengthen text, as when ß becomes SS, hence the spare room.
    std::u16string out(s.size() * 3 + 8, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t len = map(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                      reinterpret_cast<const UChar*>(s.data()), static_cast<int32_t>(s.size()), "", &status);
    // After a failure the unchanged text makes characterWidth see no case change, so the character
    // counts as 1.0.
    if (U_FAILURE(status)) return s;
    out.resize(static_cast<std::size_t>(len));
    return out;
}

double characterWidth(std::string_view c) {
    if (c.size() == 1) return asciiWidth(static_cast<unsigned char>(c[0]));
    if (c == "\r\n") return 1.0;
    std::u16string s = utf::toUtf16(c);
    // Both tests are needed: a digit or an ideograph also survives upper-casing, but only a
    // capital such as É changes when lower-cased.
    bool upper = mapCase(s, u_strToLower) != s && mapCase(s, u_strToUpper) == s;
    return upper ? 1.2 : 1.0;
}

bool isWhiteSpace(std::string_view c) {
    if (c.empty()) return false;
    std::int32_t pos = 0;
    UChar32 first;
    // Only the first code point decides; ill-formed UTF-8 gives a negative value and counts as not
    // white space.
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(c.data()), pos, static_cast<std::int32_t>(c.size()), first);
    return first >= 0 && u_isUWhiteSpace(first);
}

}  // namespace

double textWidth(std::string_view text) {
    std::vector<std::size_t> starts = utf::graphemeStarts(text);
    double sum = 0;
    for (std::size_t k = 0; k < starts.size(); ++k) {
        std::size_t end = k + 1 < starts.size() ? starts[k + 1] : text.size();
        sum += characterWidth(text.substr(starts[k], end - starts[k]));
    }
    return sum;
}

TextRange widenToWords(std::string_view text, TextPos lower, TextPos upper) {
    // Clamping upper first and lower to it afterwards turns a reversed range into an empty one.
    upper = std::min(upper, text.size());
    lower = std::min(lower, upper);
    std::vector<std::size_t> starts = utf::graphemeStarts(text);
    auto charAt = [&](std::size_t k) {
        std::size_t end = k + 1 < starts.size() ? starts[k + 1] : text.size();
        return text.substr(starts[k], end - starts[k]);
    };
    // The characters holding `lower` and `upper` (a position inside a character counts as its start).
    auto index = [&](TextPos p) {
        // upper_bound finds the first start past p, so the character holding p is one back: with
        // starts 0, 1, 3 and p = 2 it gives 2, hence index 1.
        auto it = std::upper_bound(starts.begin(), starts.end(), p);
        return static_cast<std::size_t>(it - starts.begin()) - (it == starts.begin() ? 0 : 1);
    };
    // The end of the text needs its own case, since index() would give the last character instead.
    std::size_t lo = lower >= text.size() ? starts.size() : index(lower);
    std::size_t hi = upper >= text.size() ? starts.size() : index(upper);
    while (lo > 0 && !isWhiteSpace(charAt(lo - 1))) --lo;
    // In "one two three" the range 5 to 6 becomes 4 to 7, the whole of "two".
    if (hi < starts.size() && !isWhiteSpace(charAt(hi)))
        while (hi < starts.size() && !isWhiteSpace(charAt(hi))) ++hi;
    auto pos = [&](std::size_t k) { return k < starts.size() ? starts[k] : text.size(); };
    return {pos(lo), pos(hi)};
}

std::optional<Rect> recognisedPartBox(std::string_view text, TextPos lower, TextPos upper,
                                      const CandidateBox& candidate) {
    if (!candidate) return std::nullopt;
    upper = std::min(upper, text.size());
    lower = std::min(lower, upper);
    TextRange wide = widenToWords(text, lower, upper);
    std::optional<Rect> w = candidate(wide.lower, wide.upper);
    if (!w || !(std::abs(w->width) > 0 && std::abs(w->height) > 0)) return std::nullopt;
    // The floor keeps the divisions below defined when the widened range is empty.
    double total = std::max(textWidth(text.substr(wide.lower, wide.upper - wide.lower)), 0.1);
    double before = textWidth(text.substr(wide.lower, lower - wide.lower));
    double inside = textWidth(text.substr(lower, upper - lower));
    double width = std::abs(w->width);
    // For the "i" of "Will" the widths are 1.45 before, 0.45 inside and 2.8 in total, so a box
    // 0.28 wide yields a part 0.045 wide, starting 0.145 from its left edge.
    return Rect{w->minX() + width * (before / total), w->minY(), width * (inside / total),
                std::abs(w->height)};
}

Rect mapTile(const Rect& r, const Rect& tile, const ScreenInfo& screen) {
    // With a tile covering the right half (x 0.5, width 0.5), an x of 0.2 lands at 0.6.
    Rect inDisplay{tile.minX() + r.minX() * tile.width, tile.minY() + r.minY() * tile.height,
                   r.width * tile.width, r.height * tile.height};
    return screen.toGlobal(inDisplay);
}

RangeBox recognisedRangeBox(std::string text, CandidateBox candidate, Rect tile, ScreenInfo screen) {
    return [text = std::move(text), candidate = std::move(candidate), tile, screen](
               TextPos lower, TextPos upper) -> std::optional<Rect> {
        std::optional<Rect> part = recognisedPartBox(text, lower, upper, candidate);
        if (!part) return std::nullopt;
        return mapTile(*part, tile, screen);
    };
}

}  // namespace zendrik
