/*
 * Reduces each grapheme of a UTF-8 text to one 32-bit code, in an exact, a case-folded (plain) and
 * a lookalike form. ASCII is mapped directly; other characters go through ICU in platformFold(),
 * unless they are white space. Fold::fold() produces one form, while FoldedText fills all three in
 * a single pass, where index k in each array stands for the k-th grapheme. The two routes have to
 * agree on every code, so a change to the ASCII or white-space rules must hold for both.
 */
#include "text/fold.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <stdexcept>
#include <string>
#include <unordered_map>

#include "text/utf.h"

namespace zendrik {
namespace {

using U16 = std::u16string;

// The static is initialised once, even with several threads calling; if the initialiser throws,
// the next call tries again. ICU owns the instance, so it must not be closed.
const UNormalizer2* nfd() {
    static const UNormalizer2* n = [] {
        UErrorCode status = U_ZERO_ERROR;
        const UNormalizer2* p = unorm2_getNFDInstance(&status);
        if (U_FAILURE(status)) throw std::runtime_error("Zendrik: ICU NFD normaliser unavailable");
        return p;
    }();
    return n;
}

const UNormalizer2* nfc() {
    static const UNormalizer2* n = [] {
        UErrorCode status = U_ZERO_ERROR;
        const UNormalizer2* p = unorm2_getNFCInstance(&status);
        if (U_FAILURE(status)) throw std::runtime_error("Zendrik: ICU NFC normaliser unavailable");
        return p;
    }();
    return n;
}

// Tries a buffer of four times the input plus 8 units first. If that is too small, ICU reports the
// length it needs and the second call uses exactly that. On any other error the input comes back
// unchanged.
U16 normalize(const UNormalizer2* n, const U16& s) {
    U16 out(s.size() * 4 + 8, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t len =
        unorm2_normalize(n, reinterpret_cast<const UChar*>(s.data()), static_cast<int32_t>(s.size()),
                         reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.assign(static_cast<std::size_t>(len), u'\0');
        // ICU functions return at once when status already holds a failure, so it must be reset
        // before the retry.
        status = U_ZERO_ERROR;
        len = unorm2_normalize(n, reinterpret_cast<const UChar*>(s.data()), static_cast<int32_t>(s.size()),
                               reinterpret_cast<UChar*>(out.data()), len, &status);
    }
    if (U_FAILURE(status)) return s;
    out.resize(static_cast<std::size_t>(len));
    return out;
}

U16 foldCase(const U16& s) {
    U16 out(s.size() * 3 + 8, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t len = u_strFoldCase(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                                reinterpret_cast<const UChar*>(s.data()), static_cast<int32_t>(s.size()),
                                U_FOLD_CASE_DEFAULT, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.assign(static_cast<std::size_t>(len), u'\0');
        status = U_ZERO_ERROR;
        len =
            u_strFoldCase(reinterpret_cast<UChar*>(out.data()), len, reinterpret_cast<const UChar*>(s.data()),
                          static_cast<int32_t>(s.size()), U_FOLD_CASE_DEFAULT, &status);
    }
    if (U_FAILURE(status)) return s;
    out.resize(static_cast<std::size_t>(len));
    return out;
}

// Covers nonspacing and enclosing marks only; spacing marks (category Mc) are kept as part of the
// character.
bool isCombiningMark(UChar32 c) {
    return (U_GET_GC_MASK(c) & (U_GC_MN_MASK | U_GC_ME_MASK)) != 0;
}

// Canonical decomposition, case folding when asked, removal of combining marks, then
// recomposition (so that a Hangul syllable stays one letter); the first scalar is the code.
std::uint32_t platformFold(std::string_view character, bool caseInsensitive) {
    U16 s = normalize(nfd(), utf::toUtf16(character));
    // Folding need not leave the text decomposed, so it is decomposed again before marks are
    // removed.
    if (caseInsensitive) s = normalize(nfd(), foldCase(s));
    U16 stripped;
    stripped.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        UChar32 c;
        U16_NEXT(s.data(), i, s.size(), c);
        if (isCombiningMark(c)) continue;
        if (c > 0xFFFF) {
            stripped.push_back(static_cast<char16_t>(U16_LEAD(c)));
            stripped.push_back(static_cast<char16_t>(U16_TRAIL(c)));
        } else {
            stripped.push_back(static_cast<char16_t>(c));
        }
    }
    // A character made only of combining marks gets 0, the same code as an empty one.
    if (stripped.empty()) return 0;
    stripped = normalize(nfc(), stripped);
    if (stripped.empty()) return 0;
    UChar32 first;
    std::size_t i = 0;
    // Later scalars are dropped: with case folding "ß" becomes "ss" and yields 115, the code of
    // one "s".
    U16_NEXT(stripped.data(), i, stripped.size(), first);
    return static_cast<std::uint32_t>(first);
}

constexpr std::uint32_t asciiCode(unsigned char c, bool lower) {
    if (c == '\t' || c == '\n' || c == '\r') return 32;
    if (lower && c >= 'A' && c <= 'Z') return c + 32u;
    return c;
}

// Needs a non-empty view, since U8_NEXT reads a byte before it compares with the length.
// Ill-formed input gives U+FFFD.
UChar32 firstScalar(std::string_view s) {
    std::int32_t pos = 0;
    UChar32 c;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(s.data()), pos, static_cast<std::int32_t>(s.size()), c);
    return c < 0 ? 0xFFFD : c;
}

// Looks at every scalar, not just the first, because a false result makes foldCharacter() reuse
// the exact code as the plain one.
bool changesWithCase(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        std::int32_t pos = static_cast<std::int32_t>(i);
        UChar32 c;
        U8_NEXT(reinterpret_cast<const std::uint8_t*>(s.data()), pos, static_cast<std::int32_t>(s.size()), c);
        i = static_cast<std::size_t>(pos);
        if (c < 0) continue;
        if (u_hasBinaryProperty(c, UCHAR_CHANGES_WHEN_CASEMAPPED) ||
            u_hasBinaryProperty(c, UCHAR_CHANGES_WHEN_CASEFOLDED))
            return true;
    }
    return false;
}

// Calls f(character) for each character of `text`.
template <typename F>
void forEachCharacter(std::string_view text, F&& f) {
    std::vector<std::size_t> starts = utf::graphemeStarts(text);
    for (std::size_t k = 0; k < starts.size(); ++k) {
        std::size_t end = k + 1 < starts.size() ? starts[k + 1] : text.size();
        f(text.substr(starts[k], end - starts[k]));
    }
}

}  // namespace

std::uint32_t Fold::scalar(std::string_view character, Form form) {
    if (character.empty()) return 0;
    // CR LF is one grapheme of two bytes, so the single-byte test below would miss it.
    if (character == "\r\n") return 32;
    bool lower = form != Form::exactCase;
    if (character.size() == 1 && static_cast<unsigned char>(character[0]) < 128) {
        std::uint32_t code = asciiCode(static_cast<unsigned char>(character[0]), lower);
        return form == Form::lookalike ? lookalike(code) : code;
    }
    // Non-ASCII spaces such as U+00A0 thereby match an ordinary space.
    if (u_isUWhiteSpace(firstScalar(character))) return 32;
    std::uint32_t code = platformFold(character, lower);
    return form == Form::lookalike ? lookalike(code) : code;
}

std::vector<std::uint32_t> Fold::fold(std::string_view text, Form form) {
    std::vector<std::uint32_t> codes;
    codes.reserve(text.size());
    forEachCharacter(text, [&](std::string_view c) { codes.push_back(scalar(c, form)); });
    return codes;
}

// Expects lower-cased codes: "I" (73) is not in the table, but once lowered to 105 it becomes 108.
// That is why both callers lower the case first.
std::uint32_t Fold::lookalike(std::uint32_t code) {
    switch (code) {
        case 33:         // !
        case 49:         // 1
        case 105:        // i
        case 124:        // |
            return 108;  // l
        case 48:
            return 111;  // 0 -> o
        case 53:
            return 115;  // 5 -> s
        default:
            return code;
    }
}

bool Fold::isWordChar(std::uint32_t code) {
    if (code < 128)
        return (code >= '0' && code <= '9') || (code >= 'a' && code <= 'z') || (code >= 'A' && code <= 'Z');
    // Surrogates and values past the Unicode range are not scalars, so they are turned away before
    // the ICU property lookups.
    if (code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    auto c = static_cast<UChar32>(code);
    return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) ||
           u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

namespace {

struct Codes {
    std::uint32_t exact, plain;
};

// Avoids a second normalisation where it can: "É" has the exact code 69, so its plain code is 69 +
// 32 = 101, and a character without case keeps its exact code.
Codes foldCharacter(std::string_view c) {
    std::uint32_t exact = Fold::scalar(c, Fold::Form::exactCase);
    std::uint32_t p;
    if (exact < 128)
        p = (exact >= 'A' && exact <= 'Z') ? exact + 32 : exact;
    else if (!changesWithCase(c))
        p = exact;
    else
        p = Fold::scalar(c, Fold::Form::plain);
    return {exact, p};
}

// Characters of one non-ASCII scalar repeat a lot in real text (accented letters, CJK); their codes
// are kept per thread so that the normalisation runs once per scalar.
Codes foldSingleScalar(std::string_view c) {
    // The key is the scalar alone, so callers must first check isSingleScalar(); a base letter
    // with a separate mark would otherwise share the entry of the bare letter. Being per thread,
    // the map needs no lock.
    thread_local std::unordered_map<UChar32, Codes> cache;
    UChar32 scalar = firstScalar(c);
    if (auto it = cache.find(scalar); it != cache.end()) return it->second;
    // Bounds the memory by dropping the whole map and starting again.
    if (cache.size() > 50000) cache.clear();
    Codes codes = foldCharacter(c);
    cache.emplace(scalar, codes);
    return codes;
}

// Compares the length with the one the lead byte announces: "é" as C3 A9 passes, while "e"
// followed by U+0301 (65 CC 81) fails on its lead byte. The view must not be empty.
bool isSingleScalar(std::string_view c) {
    auto lead = static_cast<unsigned char>(c[0]);
    std::size_t length = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    return lead >= 0xC2 && lead < 0xF5 && c.size() == length;
}

}  // namespace

FoldedText::FoldedText(std::string_view text) : FoldedText(text, utf::graphemeStarts(text)) {}

// The starts must be ascending byte offsets into this same text; each character runs to the next
// start, the last one to the end.
FoldedText::FoldedText(std::string_view text, const std::vector<std::size_t>& starts) {
    exactCase.reserve(starts.size());
    plain.reserve(starts.size());
    lookalike.reserve(starts.size());
    for (std::size_t k = 0; k < starts.size(); ++k) {
        std::size_t end = k + 1 < starts.size() ? starts[k + 1] : text.size();
        std::string_view c = text.substr(starts[k], end - starts[k]);
        Codes codes;
        if (c.size() == 1 && static_cast<unsigned char>(c[0]) < 128) {
            auto b = static_cast<unsigned char>(c[0]);
            codes.exact = asciiCode(b, false);
            codes.plain = asciiCode(b, true);
        } else if (isSingleScalar(c)) {
            codes = foldSingleScalar(c);
        } else {
            codes = foldCharacter(c);
        }
        exactCase.push_back(codes.exact);
        plain.push_back(codes.plain);
        // Derived from the plain code, which is why Codes and the cache hold only two forms.
        lookalike.push_back(Fold::lookalike(codes.plain));
    }
}

}  // namespace zendrik
