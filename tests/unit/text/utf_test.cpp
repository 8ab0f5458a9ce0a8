#include "text/utf.h"

#include <gtest/gtest.h>
#include <unicode/utf8.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace zendrik {
namespace {

std::string encode(std::uint32_t c) {
    char buf[4];
    std::int32_t n = 0;
    U8_APPEND_UNSAFE(reinterpret_cast<std::uint8_t*>(buf), n, c);
    return std::string(buf, static_cast<std::size_t>(n));
}

// Every line of Unicode's own test file: "÷" marks a boundary, "×" none, between hex scalars.
TEST(UtfTest, GraphemeBreaksConformToUnicodeTestFile) {
    std::ifstream in(GRAPHEME_BREAK_TEST);
    ASSERT_TRUE(in) << "missing " << GRAPHEME_BREAK_TEST << " (Debian package unicode-data)";
    std::string line;
    int tested = 0, lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        line = line.substr(0, line.find('#'));
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        std::istringstream tokens(line);
        std::string tok, text;
        std::vector<std::size_t> expected;
        bool surrogate = false;
        while (tokens >> tok) {
            if (tok == "\xC3\xB7") {  // ÷
                expected.push_back(text.size());
            } else if (tok == "\xC3\x97") {  // ×
            } else {
                auto c = static_cast<std::uint32_t>(std::stoul(tok, nullptr, 16));
                if (c >= 0xD800 && c <= 0xDFFF) surrogate = true;  // not expressible in UTF-8
                text += encode(c);
            }
        }
        if (surrogate) continue;
        expected.pop_back();  // the boundary at the end is not the start of a character
        EXPECT_EQ(utf::graphemeStarts(text), expected) << "line " << lineNo << ": " << line;
        ++tested;
    }
    EXPECT_GT(tested, 500);
}

// Random mixtures of the characters that make splitting hard, next to ASCII.
TEST(UtfTest, GraphemeStartsEqualSplittingTheWholeTextWithIcu) {
    const std::vector<std::string> pieces = {"a",
                                             "Z",
                                             " ",
                                             "\r",
                                             "\n",
                                             "\t",
                                             "-",
                                             "1",
                                             "#",
                                             "*",
                                             "\xCC\x81",          // combining acute
                                             "\xE2\x80\x8D",      // zero-width joiner
                                             "\xF0\x9F\x91\xA9",  // woman (pictographic)
                                             "\xF0\x9F\x87\xA9",  // regional indicator D
                                             "\xF0\x9F\x87\xAA",  // regional indicator E
                                             "\xE1\x84\x80",      // Hangul leading consonant
                                             "\xE1\x85\xA1",      // Hangul vowel
                                             "\xED\x95\x9C",      // Hangul syllable
                                             "\xD8\x80",          // Arabic number sign (prepend)
                                             "\xE0\xA4\x95",
                                             "\xE0\xA5\x8D",  // Devanagari ka, virama
                                             "\xE2\x83\xA3",  // combining enclosing keycap
                                             "\xEF\xB8\x8F",  // variation selector 16
                                             "\xC3\xA9",
                                             "\xE4\xB8\xAD",
                                             "\xFF"};
    std::mt19937 rng(2024);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        int n = std::uniform_int_distribution<int>(0, 12)(rng);
        for (int k = 0; k < n; ++k)
            text += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(rng)];
        ASSERT_EQ(utf::graphemeStarts(text), utf::icuGraphemeStarts(text)) << "text: " << text;
    }
}

TEST(UtfTest, GraphemeStartsOfAsciiAndMixedText) {
    EXPECT_EQ(utf::graphemeStarts(""), std::vector<std::size_t>{});
    EXPECT_EQ(utf::graphemeStarts("ab\r\nc\n\r"), (std::vector<std::size_t>{0, 1, 2, 4, 5, 6}));
    // "é" written as e + combining acute, then "中", then CR LF, then "x"
    EXPECT_EQ(utf::graphemeStarts("e\xCC\x81\xE4\xB8\xAD\r\nx"), (std::vector<std::size_t>{0, 3, 6, 8}));
}

// "a", "é" (2 bytes), "中" (3 bytes), "😀" (4 bytes, two UTF-16 units), "b"
const std::string kMixed =
    "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"
    "b";

TEST(UtfTest, OffsetConversions) {
    struct Case {
        std::size_t byte, utf16, codePoint;
    };
    // Byte offsets at each code point start, and the end.
    for (auto [byte, u16, cp] :
         std::vector<Case>{{0, 0, 0}, {1, 1, 1}, {3, 2, 2}, {6, 3, 3}, {10, 5, 4}, {11, 6, 5}}) {
        EXPECT_EQ(utf::utf16Offset(kMixed, byte), u16) << byte;
        EXPECT_EQ(utf::codePointOffset(kMixed, byte), cp) << byte;
        EXPECT_EQ(utf::byteOffsetFromUtf16(kMixed, u16), byte) << u16;
        EXPECT_EQ(utf::byteOffsetFromCodePoint(kMixed, cp), byte) << cp;
    }
    // Inside a sequence counts as its start; past the end clamps.
    EXPECT_EQ(utf::utf16Offset(kMixed, 2), 1u);
    EXPECT_EQ(utf::utf16Offset(kMixed, 8), 3u);
    EXPECT_EQ(utf::codePointOffset(kMixed, 9), 3u);
    EXPECT_EQ(utf::byteOffsetFromUtf16(kMixed, 4), 6u);  // between the two halves of the emoji
    EXPECT_EQ(utf::utf16Offset(kMixed, 100), 6u);
    EXPECT_EQ(utf::codePointOffset(kMixed, 100), 5u);
    EXPECT_EQ(utf::byteOffsetFromUtf16(kMixed, 100), kMixed.size());
    EXPECT_EQ(utf::byteOffsetFromCodePoint(kMixed, 100), kMixed.size());
}

TEST(UtfTest, SanitizeReplacesOnlyInvalidSequences) {
    EXPECT_EQ(utf::sanitize(kMixed), kMixed);
    EXPECT_EQ(utf::sanitize("plain"), "plain");
    EXPECT_EQ(utf::sanitize("a\xFF"
                            "b"),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(utf::sanitize("\xE4\xB8"), "\xEF\xBF\xBD");                          // truncated sequence
    EXPECT_EQ(utf::sanitize("\xED\xA0\x80").find("\xED\xA0"), std::string::npos);  // encoded surrogate
    EXPECT_EQ(utf::sanitize("\xC0\xAF").find('/'), std::string::npos);             // overlong slash
    EXPECT_TRUE(utf::isValid(kMixed));
    for (const char* bad : {"a\xFF", "\xE4\xB8", "\xED\xA0\x80", "\xC0\xAF", "\xF4\x90\x80\x80"})
        EXPECT_FALSE(utf::isValid(bad)) << bad;
}

}  // namespace
}  // namespace zendrik
