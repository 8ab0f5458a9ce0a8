/*
 * Checks how a query is looked up in text already read from other windows: what counts as a match,
 * how its excerpt is cut, how windows are ranked and where a match lies on its line. Each test
 * builds readings by hand and passes them to the search directly, so no window list, clock or
 * thread takes part. Line numbers and offsets start at zero, and a range's end is exclusive.
 */
#include <gtest/gtest.h>

#include "otherwindows/other_windows.h"

namespace zendrik {
namespace {

using Via = OffscreenWindow::Via;

// Line boxes are absent unless a test passes them, one per line. The shared pointer lets tests
// compare a match's window by identity.
OffscreenWindowPtr reading(std::vector<std::string> lines, Via via = Via::accessibility, std::uint32_t id = 1,
                           std::optional<std::vector<Rect>> boxes = std::nullopt) {
    return std::make_shared<const OffscreenWindow>(id, 10, "App", "Title", Rect{0, 0, 800, 600},
                                                   std::move(lines), via, std::move(boxes));
}

std::vector<OffscreenMatch> find(const std::string& q, const OtherWindows::Readings& w,
                                 const std::set<std::string>& visible = {}, MatchOptions o = {}) {
    return OtherWindows::find(q, w, visible, o);
}

TEST(FindInOtherWindows, BlankQueriesMatchNothing) {
    // The line of three spaces literally contains the blank query, so an empty result shows that
    // the query is refused, not merely unmatched.
    auto w = reading({"   ", "text"});
    EXPECT_TRUE(find("   ", {w}).empty());
    EXPECT_TRUE(find("", {w}).empty());
    EXPECT_TRUE(find("absent", {w}).empty());
}

TEST(FindInOtherWindows, CountsEveryOccurrenceAndDescribesTheFirstCountedLine) {
    auto w = reading({"nothing here", "cat cat cat", "a cat and a cat"});
    auto m = find("cat", {w});
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].count, 5);
    EXPECT_EQ(m[0].firstLine, 1);
    EXPECT_EQ(m[0].firstRange, (CharRange{0, 3}));
    EXPECT_EQ(m[0].snippet, "cat cat cat");
    EXPECT_EQ(m[0].window, w);
}

TEST(FindInOtherWindows, LinesVisibleOnScreenAreNotCounted) {
    auto w = reading({"  Quarterly Report\t", "the quarterly report, hidden part", "Quarterly report"});
    // The first and last lines are on screen (same text once lower-cased and trimmed).
    const std::set<std::string> visible{visibleLineKey("Quarterly Report"), "unrelated"};
    auto m = find("report", {w}, visible);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].count, 1);
    EXPECT_EQ(m[0].firstLine, 1);
    EXPECT_EQ(m[0].firstRange, (CharRange{14, 20}));
    auto onlyVisible = reading({"Quarterly Report"});
    EXPECT_TRUE(find("report", {onlyVisible}, visible).empty());
}

TEST(FindInOtherWindows, ExcerptCutsThirtyBeforeAndFiftyAfter) {
    const std::string pad(200, 'x');
    // At 30 the excerpt just reaches the start of the line, so no ellipsis leads it; at 31 one
    // character is cut and one does. At 150 the word ends at 154, and the 46 characters left fit
    // within fifty.
    struct Case {
        std::size_t at;
        std::string query;
        std::string expected;
    } cases[] = {
        {30, "word", pad.substr(0, 30) + "word" + pad.substr(0, 50) + "\xE2\x80\xA6"},
        {31, "word", "\xE2\x80\xA6" + pad.substr(0, 30) + "word" + pad.substr(0, 50) + "\xE2\x80\xA6"},
        {10, "word", pad.substr(0, 10) + "word" + pad.substr(0, 50) + "\xE2\x80\xA6"},
        {150, "word", "\xE2\x80\xA6" + pad.substr(0, 30) + "word" + pad.substr(0, 46)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        std::string line = pad.substr(0, c.at) + c.query + pad.substr(0, 200 - c.at - c.query.size());
        ASSERT_EQ(line.size(), 200u);
        auto m = find(c.query, {reading({line})});
        ASSERT_EQ(m.size(), 1u);
        EXPECT_EQ(m[0].snippet, c.expected);
        EXPECT_EQ(m[0].firstRange, (CharRange{c.at, c.at + 4}));
    }
}

TEST(FindInOtherWindows, ExcerptCountsCharactersNotBytes) {
    // Four-byte and combined characters before the word: offsets are characters.
    std::string prefix;
    for (int i = 0; i < 40; ++i) prefix += "\xF0\x9F\x98\x80";  // 😀
    // Forty emoji, one accented letter and a space make 42 characters. Thirty back from there is
    // 12, so the excerpt keeps emoji 12 to 39, which are 28, plus the letter and the space.
    auto m = find("ziel", {reading({prefix + "e\xCC\x81 Ziel"})});
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].firstRange, (CharRange{42, 46}));
    std::string expected = "\xE2\x80\xA6";
    for (int i = 0; i < 28; ++i) expected += "\xF0\x9F\x98\x80";
    expected += "e\xCC\x81 Ziel";
    EXPECT_EQ(m[0].snippet, expected);
}

TEST(FindInOtherWindows, RecognisedReadingsUseLookalikesAccessibleOnesDoNot) {
    auto recognised = reading({"he11o world"}, Via::screen, 1);
    auto exact = reading({"he11o world"}, Via::accessibility, 2);
    auto m = find("hello", {recognised, exact});
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].window, recognised);
    // Case-sensitive queries compare exact text everywhere.
    EXPECT_TRUE(find("hello", {recognised}, {}, MatchOptions{false, true}).empty());
    EXPECT_EQ(find("he11o", {recognised}, {}, MatchOptions{false, true}).size(), 1u);
    // Short queries have no lookalike form.
    EXPECT_TRUE(find("he1", {reading({"hel"}, Via::screen)}).empty());
}

TEST(FindInOtherWindows, WordStartLimitsToWordBeginnings) {
    auto w = reading({"scatter the cats"});
    // The "cat" at 1 lies inside "scatter" and is passed over; the one at 12 begins a word, even
    // though "cats" goes on after it.
    auto m = find("cat", {w}, {}, MatchOptions{true, false});
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].count, 1);
    EXPECT_EQ(m[0].firstRange.start, 12u);
}

TEST(FindInOtherWindows, MostOccurrencesFirstTiesInGivenOrder) {
    auto a = reading({"one hit"}, Via::accessibility, 1);
    auto b = reading({"hit hit"}, Via::accessibility, 2);
    auto c = reading({"another hit"}, Via::accessibility, 3);
    auto m = find("hit", {a, b, c});
    ASSERT_EQ(m.size(), 3u);
    EXPECT_EQ(m[0].window, b);
    EXPECT_EQ(m[1].window, a);
    EXPECT_EQ(m[2].window, c);
}

TEST(FindInOtherWindows, BoxOfARangeSplitsTheLineBoxEvenly) {
    // Twenty characters share a width of 0.4, so each takes 0.02: character 5 starts at 0.1 + 5 *
    // 0.02 = 0.2, and four are 0.08 wide.
    auto w = reading({std::string(20, 'a'), "short"}, Via::screen, 1,
                     std::vector<Rect>{{0.1, 0.2, 0.4, 0.05}, {0, 0.5, 0.2, 0.05}});
    auto b = OtherWindows::box(*w, 0, CharRange{5, 9});
    ASSERT_TRUE(b);
    EXPECT_DOUBLE_EQ(b->x, 0.2);
    EXPECT_DOUBLE_EQ(b->y, 0.2);
    EXPECT_DOUBLE_EQ(b->width, 0.08);
    EXPECT_DOUBLE_EQ(b->height, 0.05);
    // "short" has five characters of 0.04, so 3 to 9 is cut to 3 to 5, which is 0.08. A range
    // starting at 5 has nothing left and gives no box.
    auto clipped = OtherWindows::box(*w, 1, CharRange{3, 9});
    ASSERT_TRUE(clipped);
    EXPECT_DOUBLE_EQ(clipped->width, 0.08);
    EXPECT_FALSE(OtherWindows::box(*w, 1, CharRange{5, 9}));
    EXPECT_FALSE(OtherWindows::box(*w, 2, CharRange{0, 1}));
    EXPECT_FALSE(OtherWindows::box(*w, -1, CharRange{0, 1}));
    EXPECT_FALSE(OtherWindows::box(*reading({"no boxes"}), 0, CharRange{0, 2}));
}

}  // namespace
}  // namespace zendrik
