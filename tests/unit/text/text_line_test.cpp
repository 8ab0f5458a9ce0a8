/*
 * Checks the TextLine that make builds: its per-character arrays, its stored fields and the boxes
 * it looks up for character ranges. Positions given to box count characters, and the line turns
 * them into byte offsets through indices before it calls the range callback. Recorder stands in
 * for that callback and logs what it was asked.
 */
#include "text/text_line.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace zendrik {
namespace {

// The returned callback captures this, so a Recorder must outlive the line that holds it. Its
// boxes encode the byte range: lo 2 and hi 5 give x 2 and width 3.
struct Recorder {
    std::vector<std::pair<TextPos, TextPos>> calls;
    RangeBox rangeBox() {
        return [this](TextPos lo, TextPos hi) -> std::optional<Rect> {
            calls.emplace_back(lo, hi);
            return Rect{double(lo), 0, double(hi - lo), 10};
        };
    }
};

TEST(TextLineTest, FieldsAndInvariant) {
    auto line = TextLine::make(
        "\xC3\x81"
        "b\r\nc",
        Rect{1, 2, 3, 4}, 2, TextLine::Source::accessibility, {});
    // CR LF is one character, so c starts at byte 5 and no entry exists for byte 4. The arrays
    // hold one value per character: the accent is dropped and the line break becomes 32.
    EXPECT_EQ(line->indices(), (std::vector<TextPos>{0, 2, 3, 5}));
    EXPECT_EQ(line->length(), 4u);
    EXPECT_EQ(line->exactCase(), (std::vector<std::uint32_t>{65, 98, 32, 99}));
    EXPECT_EQ(line->plain(), (std::vector<std::uint32_t>{97, 98, 32, 99}));
    EXPECT_EQ(line->folded(), line->folded(Fold::Form::lookalike));
    EXPECT_EQ(line->folded(Fold::Form::exactCase), line->exactCase());
    EXPECT_EQ(line->box(), (Rect{1, 2, 3, 4}));
    EXPECT_EQ(line->screen(), 2);
    EXPECT_EQ(line->source(), TextLine::Source::accessibility);

    auto empty = TextLine::make("", Rect{}, 0, TextLine::Source::ocr, {});
    EXPECT_TRUE(empty->indices().empty());
    EXPECT_TRUE(empty->folded().empty());
    EXPECT_TRUE(empty->plain().empty());
    EXPECT_TRUE(empty->exactCase().empty());
}

TEST(TextLineTest, BoxOfCharactersPassesBytePositions) {
    Recorder rec;
    // "é" 2 bytes, "中" 3 bytes, "x"
    auto line = TextLine::make("\xC3\xA9\xE4\xB8\xADx", Rect{}, 0, TextLine::Source::ocr, rec.rangeBox());
    EXPECT_EQ(line->box(0, 3), (Rect{0, 0, 6, 10}));
    EXPECT_EQ(line->box(1, 2), (Rect{2, 0, 3, 10}));
    EXPECT_EQ(rec.calls, (std::vector<std::pair<TextPos, TextPos>>{{0, 6}, {2, 5}}));

    rec.calls.clear();
    // In order: empty, negative start, reversed, end past the length of 3, start at the length.
    // None may reach the callback.
    for (auto [s, e] :
         std::vector<std::pair<std::ptrdiff_t, std::ptrdiff_t>>{{2, 2}, {-1, 1}, {2, 1}, {0, 4}, {3, 4}})
        EXPECT_FALSE(line->box(s, e)) << s << "," << e;
    EXPECT_TRUE(rec.calls.empty());

    auto noBox = TextLine::make("abc", Rect{}, 0, TextLine::Source::ocr, {});
    EXPECT_FALSE(noBox->box(0, 1));
}

TEST(TextLineTest, InvalidUtf8IsReplacedNotCut) {
    // The literal is split because b is a hex digit and would otherwise extend the escape before
    // it.
    auto line = TextLine::make(
        "a\xFF"
        "b",
        Rect{}, 0, TextLine::Source::ocr, {});
    EXPECT_EQ(line->text(),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_EQ(line->length(), 3u);
    EXPECT_EQ(line->plain()[1], 0xFFFDu);
}

}  // namespace
}  // namespace zendrik
