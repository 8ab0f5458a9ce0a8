#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zendrik::utf {

// Byte offsets where each extended grapheme cluster of `text` (UTF-8) begins.
std::vector<std::size_t> graphemeStarts(std::string_view text);
// The same, with ICU splitting the whole text; graphemeStarts leaves ASCII stretches out of it.
std::vector<std::size_t> icuGraphemeStarts(std::string_view text);

// Conversions between a byte offset into UTF-8 and the offset in UTF-16 code units or in code
// points (AT-SPI's character offsets). Offsets past the end clamp to the end; a byte offset inside
// a sequence counts as the start of that sequence.
std::size_t utf16Offset(std::string_view text, std::size_t byteOffset);
std::size_t byteOffsetFromUtf16(std::string_view text, std::size_t utf16Offset);
std::size_t codePointOffset(std::string_view text, std::size_t byteOffset);
std::size_t byteOffsetFromCodePoint(std::string_view text, std::size_t codePoint);

// Whether `text` is well-formed UTF-8.
bool isValid(std::string_view text);

// The UTF-16 of `text`; invalid sequences become U+FFFD.
std::u16string toUtf16(std::string_view text);

// Replaces invalid UTF-8 with U+FFFD so that every later step sees well-formed text.
std::string sanitize(std::string_view text);

}  // namespace zendrik::utf
