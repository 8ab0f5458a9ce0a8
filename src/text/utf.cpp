#include "text/utf.h"

#include <unicode/ubrk.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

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

bool isAscii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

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
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), pos, static_cast<std::int32_t>(text.size()), c);
    std::size_t bytes = static_cast<std::size_t>(pos) - i;
    if (c < 0) return {bytes, 1};  // read as one U+FFFD
    return {bytes, c > 0xFFFF ? 2u : 1u};
}

}  // namespace

std::vector<std::size_t> graphemeStarts(std::string_view text) {
    std::vector<std::size_t> starts;
    if (text.empty()) return starts;
    if (isAscii(text)) {
        // Every ASCII byte is a character of its own except a line feed after a carriage return.
        starts.reserve(text.size());
        for (std::size_t i = 0; i < text.size(); ++i)
            if (!(text[i] == '\n' && i > 0 && text[i - 1] == '\r')) starts.push_back(i);
        return starts;
    }
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UText, UTextCloser> ut(
        utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status));
    if (U_FAILURE(status)) throw std::runtime_error("Zendrik: cannot open text for character splitting");
    UBreakIterator* it = characterIterator();
    ubrk_setUText(it, ut.get(), &status);
    if (U_FAILURE(status)) throw std::runtime_error("Zendrik: cannot split text into characters");
    for (std::int32_t pos = ubrk_first(it); pos != UBRK_DONE; pos = ubrk_next(it))
        if (static_cast<std::size_t>(pos) < text.size()) starts.push_back(static_cast<std::size_t>(pos));
    // Detach the shared iterator from the text before it goes away.
    UText empty = UTEXT_INITIALIZER;
    utext_openUTF8(&empty, "", 0, &status);
    ubrk_setUText(it, &empty, &status);
    utext_close(&empty);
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

std::string sanitize(std::string_view text) {
    if (isAscii(text)) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        std::int32_t pos = static_cast<std::int32_t>(i);
        UChar32 c;
        U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), pos, static_cast<std::int32_t>(text.size()), c);
        std::size_t next = static_cast<std::size_t>(pos);
        if (c < 0)
            out += "\xEF\xBF\xBD";
        else
            out.append(text.substr(i, next - i));
        i = next;
    }
    return out;
}

}  // namespace zendrik::utf
