/*
 * Checks how words recognised in an image become lines of text with positions. The tests build raw
 * lines from pixel boxes, pass them with the image size to buildObservations() and compare the
 * resulting texts, byte ranges and boxes. The inputs sit right at the limits for splitting and
 * joining, so a changed threshold shows up as a different list of texts. No recognition engine or
 * image is needed.
 */
#include "screen/ocr_layout.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zendrik {
namespace {

// The word's width is shared out evenly in whole pixels and its symbols take its full height:
// word(0, 40, {"a", "b"}) gives boxes from 0 to 20 and 20 to 40. Without symbols the step is 0,
// which avoids a division by zero.
RawWord word(int left, int right, const std::vector<std::string>& symbols, int top = 10, int bottom = 30) {
    RawWord w{{left, top, right, bottom}, {}};
    const int step = symbols.empty() ? 0 : (right - left) / static_cast<int>(symbols.size());
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        const int l = left + step * static_cast<int>(i);
        w.symbols.push_back({symbols[i], {l, top, l + step, bottom}});
    }
    return w;
}

// The order is kept, so comparing these lists also checks the order of the lines.
std::vector<std::string> texts(const std::vector<Observation>& obs) {
    std::vector<std::string> out;
    for (const auto& o : obs) out.push_back(o.text);
    return out;
}

TEST(OcrLayout, LinesAreSplitAtGapsWiderThanOneAndAHalfWordHeights) {
    // Word height 20: a gap of 30 keeps the line together, 31 splits it.
    const std::vector<RawLine> lines{
        {{word(0, 40, {"a", "b"}), word(70, 110, {"c", "d"})}},
        {{word(0, 40, {"e", "f"}), word(71, 111, {"g", "h"}), word(120, 160, {"i", "j"})}},
    };
    EXPECT_THAT(texts(buildObservations(lines, 200, 100)), ::testing::ElementsAre("ab cd", "ef", "gh ij"));
}

// `lines` is the raw input, `texts` the lines expected from it in order, and `what` is printed
// when a case fails.
struct RowCase {
    const char* what;
    std::vector<RawLine> lines;
    std::vector<std::string> texts;
};

// The first two cases join across gaps of exactly 20, as from 80 to 100. The third has a gap of 30
// and stays apart. The last two have a gap of just 10 and are kept apart vertically: by rows at 10
// to 30 and 32 to 52, and by heights of 40 and 15.
TEST(OcrLayout, PiecesOfOneRowSplitAtColumnGapsAreOneLineAgain) {
    // Symbols 10 wide and 20 high: two character widths are 20.
    const std::vector<RowCase> cases{
        {"a terminal row read as three pieces",
         {{{word(0, 80, {"1", "0", ":", "0", "9", ":", "1", "8"})}},
          {{word(100, 140, {"l", "i", "n", "e"}), word(150, 170, {"4", ":"})}},
          {{word(190, 250, {"q", "u", "o", "k", "k", "a"})}}},
         {"10:09:18 line 4: quokka"}},
        {"pieces in any order",
         {{{word(100, 140, {"l", "i", "n", "e"})}},
          {{word(0, 80, {"a", "b", "c", "d", "e", "f", "g", "h"})}}},
         {"abcdefgh line"}},
        {"a gap of three character widths stays a gap",
         {{{word(0, 40, {"a", "b", "c", "d"})}}, {{word(70, 110, {"e", "f", "g", "h"})}}},
         {"abcd", "efgh"}},
        {"the next row is another line",
         {{{word(0, 40, {"a", "b", "c", "d"})}}, {{word(50, 90, {"e", "f", "g", "h"}, 32, 52)}}},
         {"abcd", "efgh"}},
        {"a heading beside small text stays apart",
         {{{word(0, 40, {"a", "b", "c", "d"}, 0, 40)}}, {{word(50, 90, {"e", "f", "g", "h"}, 20, 35)}}},
         {"abcd", "efgh"}},
    };
    for (const RowCase& c : cases) {
        EXPECT_THAT(texts(buildObservations(c.lines, 400, 100)), ::testing::ElementsAreArray(c.texts))
            << c.what;
    }
}

// Noise is judged for the line, not the word: "@ ©" vanishes, but the lone "-" survives because
// "7" stands beside it. Blank words go without taking "x1" along.
TEST(OcrLayout, NoiseAndEmptyWordsAreLeftOut) {
    const std::vector<RawLine> lines{
        {{word(0, 20, {"@"}), word(25, 45, {"\xC2\xA9"})}},  // icons: "@ ©"
        {{word(0, 20, {""}, 40, 60), word(25, 45, {" "}, 40, 60), word(50, 70, {"x", "1"}, 40, 60)}},
        {{word(0, 20, {"-"}, 70, 90), word(25, 60, {"7"}, 70, 90)}},
        {},
    };
    EXPECT_THAT(texts(buildObservations(lines, 200, 100)), ::testing::ElementsAre("x1", "- 7"));
    // Boxes are fractions of the image size, so a width of 0 must give an empty result instead of
    // a division by zero.
    EXPECT_TRUE(buildObservations(lines, 0, 100).empty());
}

TEST(OcrLayout, GlyphsKeepByteRangesAndBoxesAreNormalisedFromTheBottom) {
    // "Grüße": ü and ß are two bytes each.
    const std::vector<RawLine> lines{
        {{word(10, 60, {"G", "r", "\xC3\xBC", "\xC3\x9F", "e"}, 20, 40), word(80, 100, {"!", "a"}, 25, 45)}}};
    const auto obs = buildObservations(lines, 200, 100);
    ASSERT_EQ(obs.size(), 1u);
    EXPECT_EQ(obs[0].text,
              "Gr\xC3\xBC\xC3\x9F"
              "e !a");
    // Five symbols and two make seven: the space between the words takes a byte of the text but
    // has no glyph.
    ASSERT_EQ(obs[0].glyphs.size(), 7u);
    EXPECT_EQ(obs[0].glyphs[2].start, 2u);
    EXPECT_EQ(obs[0].glyphs[2].end, 4u);
    EXPECT_EQ(obs[0].glyphs[4].start, 6u);
    EXPECT_EQ(obs[0].glyphs[5].start, 8u);  // after the space
    // The line spans 10 to 100 across and 20 to 45 down in a 200 by 100 image: 10/200 = 0.05, (100
    // - 45)/100 = 0.55, 90/200 = 0.45 and 25/100 = 0.25.
    EXPECT_EQ(obs[0].box, (Rect{0.05, 0.55, 0.45, 0.25}));
    EXPECT_EQ(obs[0].glyphs[0].word, (Rect{0.05, 0.6, 0.25, 0.2}));
    EXPECT_EQ(obs[0].glyphs[0].box, (Rect{0.05, 0.6, 0.05, 0.2}));
}

TEST(OcrLayout, InvalidUtf8FromTheEngineIsMadeWellFormed) {
    const std::vector<RawLine> lines{{{word(0, 40, {"a", "\xFF"})}}};
    const auto obs = buildObservations(lines, 100, 100);
    ASSERT_EQ(obs.size(), 1u);
    EXPECT_EQ(obs[0].text, "a\xEF\xBF\xBD");
    // The byte FF never occurs in UTF-8 and becomes the three-byte U+FFFD. The glyph's range must
    // follow the repaired text, from 1 to 4, not the single byte received.
    EXPECT_EQ(obs[0].glyphs[1].end, 4u);
}

}  // namespace
}  // namespace zendrik
