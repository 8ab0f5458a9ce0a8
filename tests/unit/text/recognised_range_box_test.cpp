#include "text/recognised_range_box.h"

#include <gtest/gtest.h>

#include <vector>

namespace zendrik {
namespace {

TEST(RecognisedRangeBoxTest, TextWidthClasses) {
    struct Case {
        const char* text;
        double width;
    };
    for (auto [text, width] :
         std::vector<Case>{{"", 0},
                           {"Ill", 1.35},
                           {"MW", 2.9},
                           {"Ab", 2.2},
                           {"ftr-()[]/\\", 6.2},
                           {"m@", 2.9},
                           {"ij|!.,:;'", 4.05},
                           {" ", 1.0},
                           {"\xC3\x89", 1.2} /* É */,
                           {"\xC3\xA9", 1.0} /* é */,
                           {"E\xCC\x81", 1.2} /* E + combining acute, one upper-case character */,
                           {"i\xCC\x81", 1.0} /* i + combining acute falls out of the narrow class */,
                           {"\xE4\xB8\xAD", 1.0},
                           {"\xCE\xA3", 1.2} /* capital sigma */}) {
        EXPECT_NEAR(textWidth(text), width, 1e-9) << text;
    }
}

TEST(RecognisedRangeBoxTest, WidenToWords) {
    struct Case {
        TextPos lower, upper, wideLower, wideUpper;
    };
    const std::string text = "Hello world  x";
    for (auto [lo, hi, wlo, whi] : std::vector<Case>{
             {7, 10, 6, 11},   // "orl" -> "world"
             {6, 11, 6, 11},   // a whole word stays
             {0, 14, 0, 14},   // the whole text
             {4, 7, 0, 11},    // "o w" spans two words
             {5, 6, 0, 11},    // the space between: both words join
             {11, 12, 6, 12},  // a space after a word
             {13, 14, 13, 14},
         }) {
        EXPECT_EQ(widenToWords(text, lo, hi), (TextRange{wlo, whi})) << lo << ".." << hi;
    }
    // A non-ASCII word is widened by characters, not bytes: "señor" is 6 bytes.
    EXPECT_EQ(widenToWords("a se\xC3\xB1or b", 4, 6), (TextRange{2, 8}));
}

TEST(RecognisedRangeBoxTest, PartBoxSplitsTheWordBoxByEstimatedWidths) {
    const std::string text = "Hello world";
    std::vector<TextRange> asked;
    CandidateBox candidate = [&](TextPos lo, TextPos hi) -> std::optional<Rect> {
        asked.push_back({lo, hi});
        return Rect{0.2, 0.5, 100, 0.1};
    };
    auto part = recognisedPartBox(text, 7, 10, candidate);  // "orl"
    ASSERT_TRUE(part);
    EXPECT_EQ(asked, (std::vector<TextRange>{{6, 11}}));
    EXPECT_NEAR(part->x, 0.2 + 1.45 * 100 / 4.52, 1e-9);
    EXPECT_NEAR(part->width, 2.07 * 100 / 4.52, 1e-9);
    EXPECT_DOUBLE_EQ(part->y, 0.5);
    EXPECT_DOUBLE_EQ(part->height, 0.1);
}

TEST(RecognisedRangeBoxTest, NothingWhenTheCandidateCannotTell) {
    for (std::optional<Rect> given : {std::optional<Rect>{}, std::optional<Rect>{Rect{0, 0, 0, 1}},
                                      std::optional<Rect>{Rect{0, 0, 1, 0}}}) {
        CandidateBox candidate = [&](TextPos, TextPos) { return given; };
        EXPECT_FALSE(recognisedPartBox("abc", 0, 1, candidate));
    }
    EXPECT_FALSE(recognisedPartBox("abc", 0, 1, CandidateBox{}));
    // A widened text of zero width (here nothing but an empty range at the end) divides by 0.1.
    CandidateBox whole = [](TextPos, TextPos) { return std::optional<Rect>{Rect{0, 0, 1, 1}}; };
    auto part = recognisedPartBox("", 0, 0, whole);
    ASSERT_TRUE(part);
    EXPECT_DOUBLE_EQ(part->width, 0);
}

TEST(RecognisedRangeBoxTest, TileAndDisplayMapping) {
    // Band rows 410..940 of an 1800-pixel image of a display at (100, 50) sized 1440 x 900.
    ScreenInfo screen{1, Rect{100, 50, 1440, 900}, 2, 7};
    Rect tile{0, 1 - 940.0 / 1800, 1, 530.0 / 1800};
    Rect global = mapTile(Rect{0.5, 0.5, 0.25, 0.1}, tile, screen);
    double tileY = 1 - 940.0 / 1800, tileH = 530.0 / 1800;
    EXPECT_NEAR(global.x, 100 + 0.5 * 1440, 1e-9);
    EXPECT_NEAR(global.y, 50 + (tileY + 0.5 * tileH) * 900, 1e-9);
    EXPECT_NEAR(global.width, 0.25 * 1440, 1e-9);
    EXPECT_NEAR(global.height, 0.1 * tileH * 900, 1e-9);

    CandidateBox candidate = [](TextPos, TextPos) { return std::optional<Rect>{Rect{0.5, 0.5, 0.25, 0.1}}; };
    RangeBox box = recognisedRangeBox("word", candidate, tile, screen);
    auto whole = box(0, 4);
    ASSERT_TRUE(whole);
    EXPECT_NEAR(whole->x, global.x, 1e-9);
    EXPECT_NEAR(whole->width, global.width, 1e-9);
    // Through a line: characters 0..2 of "word" are "wo" = 2.45 of 5.07.
    auto line = TextLine::make("word", Rect{}, 1, TextLine::Source::ocr, box);
    auto part = line->box(0, 2);
    ASSERT_TRUE(part);
    EXPECT_NEAR(part->width, global.width * 2.45 / 4.07, 1e-9);
}

}  // namespace
}  // namespace zendrik
