#include "text/utf.h"

#include <unicode/ubrk.h>
#include <unicode/utext.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace zendrik::utf {
namespace {

struct BreakIteratorCloser {
    void operator()(UBreakIterator* it) const { ubrk_close(it); }
};

// One character break iterator per thread: opening one loads the rules, which costs far more than
// a line's worth of splitting.
UBreakIterator* characterIterator() {
    thread_local std::unique_ptr<UBreakIterator, BreakIteratorCloser> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        UBreakIterator* it = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
        if (U_FAILURE(status)) throw std::runtime_error("Zendrik: ICU character break iterator unavailable");
        return std::unique_ptr<UBreakIterator, BreakIteratorCloser>(it);
    }();
    return iterator.get();
}

struct UTextCloser {
    void operator()(UText* t) const { utext_close(t); }
};

// Length in bytes of the code point starting at `i` (1 for an invalid byte) and its UTF-16 length.
struct Step {
    std::size_t bytes;
    std::size_t units;
};

Step stepAt(std::string_view text, std::size_t i) {
    auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) return {1, 1};
    std::int32_t pos = static_cast<std::int32_t>(i);
    UChar32 c;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), pos, static_cast<std::int32_t>(text.size()),
            c);
    std::size_t bytes = static_cast<std::size_t>(pos) - i;
    if (c < 0) return {bytes, 1};  // read as one U+FFFD
    return {bytes, c > 0xFFFF ? 2u : 1u};
}

}  // namespace

namespace {

// Appends the character starts of `text` from ICU, shifted by `base`.
void appendIcuStarts(std::string_view text, std::size_t base, std::vector<std::size_t>& starts) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UText, UTextCloser> ut(
        utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status));
    if (U_FAILURE(status)) throw std::runtime_error("Zendrik: cannot open text for character splitting");
    UBreakIterator* it = characterIterator();
    ubrk_setUText(it, ut.get(), &status);
    if (U_FAILURE(status)) throw std::runtime_error("Zendrik: cannot split text into characters");
    for (std::int32_t pos = ubrk_first(it); pos != UBRK_DONE; pos = ubrk_next(it))
        if (static_cast<std::size_t>(pos) < text.size())
            starts.push_back(base + static_cast<std::size_t>(pos));
    // Detach the shared iterator from the text before it goes away.
    UText empty = UTEXT_INITIALIZER;
    utext_openUTF8(&empty, "", 0, &status);
    ubrk_setUText(it, &empty, &status);
    utext_close(&empty);
}

// Between two ASCII characters there is always a boundary except inside CR LF.
void appendAsciiStarts(std::string_view text, std::size_t from, std::size_t to,
                       std::vector<std::size_t>& starts) {
    for (std::size_t i = from; i < to; ++i)
        if (!(text[i] == '\n' && i > 0 && text[i - 1] == '\r')) starts.push_back(i);
}

bool isAsciiByte(char c) {
    return static_cast<unsigned char>(c) < 0x80;
}

}  // namespace

std::vector<std::size_t> icuGraphemeStarts(std::string_view text) {
    std::vector<std::size_t> starts;
    if (!text.empty()) appendIcuStarts(text, 0, starts);
    return starts;
}

// ICU splits only the stretches around non-ASCII text, each with one ASCII character of context on
// both sides (two for CR LF). No rule joins across an ASCII character other than CR LF, and the
// rules that look back (emoji sequences, regional indicators) only look across non-ASCII
// characters, so the result equals splitting the whole text with ICU.
std::vector<std::size_t> graphemeStarts(std::string_view text) {
    std::vector<std::size_t> starts;
    if (text.empty()) return starts;
    starts.reserve(text.size());
    std::size_t cursor = 0, n = text.size();
    std::size_t i = 0;
    while (i < n) {
        if (isAsciiByte(text[i])) {
            ++i;
            continue;
        }
        // A stretch: non-ASCII bytes, merged with the next stretch when fewer than two ASCII
        // characters lie between them.
        std::size_t begin = i;
        std::size_t end = i;
        while (end < n) {
            while (end < n && !isAsciiByte(text[end])) ++end;
            std::size_t gap = end;
            while (gap < n && gap < end + 3 && isAsciiByte(text[gap])) ++gap;
            if (gap < n && gap < end + 3 && !isAsciiByte(text[gap])) {
                end = gap;  // at most two ASCII characters up to more non-ASCII text: one stretch
                continue;
            }
            break;
        }
        if (begin > 0) --begin;
        if (begin > 0 && text[begin] == '\n' && text[begin - 1] == '\r') --begin;
        if (end < n) ++end;
        if (end < n && text[end - 1] == '\r' && text[end] == '\n') ++end;
        begin = std::max(begin, cursor);
        appendAsciiStarts(text, cursor, begin, starts);
        appendIcuStarts(text.substr(begin, end - begin), begin, starts);
        cursor = end;
        i = end;
    }
    appendAsciiStarts(text, cursor, n, starts);
    return starts;
}

std::size_t utf16Offset(std::string_view text, std::size_t byteOffset) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < text.size() && i < byteOffset;) {
        Step s = stepAt(text, i);
        if (i + s.bytes > byteOffset) break;
        units += s.units;
        i += s.bytes;
    }
    return units;
}

std::size_t byteOffsetFromUtf16(std::string_view text, std::size_t utf16Offset) {
    std::size_t units = 0, i = 0;
    while (i < text.size()) {
        Step s = stepAt(text, i);
        if (units + s.units > utf16Offset) break;
        units += s.units;
        i += s.bytes;
    }
    return i;
}

std::size_t codePointOffset(std::string_view text, std::size_t byteOffset) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < text.size() && i < byteOffset;) {
        Step s = stepAt(text, i);
        if (i + s.bytes > byteOffset) break;
        ++count;
        i += s.bytes;
    }
    return count;
}

std::size_t byteOffsetFromCodePoint(std::string_view text, std::size_t codePoint) {
    std::size_t i = 0;
    for (std::size_t n = 0; n < codePoint && i < text.size(); ++n) i += stepAt(text, i).bytes;
    return i;
}

bool isValid(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    auto length = static_cast<std::int64_t>(text.size());
    for (std::int64_t i = 0; i < length;) {
        if (bytes[i] < 0x80) {
            ++i;
            continue;
        }
        std::int32_t pos = 0;
        UChar32 c;
        auto rest = static_cast<std::int32_t>(std::min<std::int64_t>(length - i, 4));
        U8_NEXT(bytes + i, pos, rest, c);
        if (c < 0) return false;
        i += pos;
    }
    return true;
}

std::string sanitize(std::string_view text) {
    if (isValid(text)) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::int32_t pos = static_cast<std::int32_t>(i);
        UChar32 c;
        U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), pos,
                static_cast<std::int32_t>(text.size()), c);
        std::size_t next = static_cast<std::size_t>(pos);
        if (c < 0)
            out += "\xEF\xBF\xBD";
        else
            out.append(text.substr(i, next - i));
        i = next;
    }
    return out;
}

std::u16string toUtf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        std::int32_t pos = static_cast<std::int32_t>(i);
        UChar32 c;
        U8_NEXT(reinterpret_cast<const std::uint8_t*>(s.data()), pos, static_cast<std::int32_t>(s.size()), c);
        if (c < 0) c = 0xFFFD;
        if (c > 0xFFFF) {
            out.push_back(static_cast<char16_t>(U16_LEAD(c)));
            out.push_back(static_cast<char16_t>(U16_TRAIL(c)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
        i = static_cast<std::size_t>(pos);
    }
    return out;
}

}  // namespace zendrik::utf
