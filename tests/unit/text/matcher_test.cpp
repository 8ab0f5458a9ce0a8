/*
 * Checks the search from the prepared query to the sorted list of matches. A query is trimmed and
 * folded, then compared with each line in the form its source allows, also across the end of one
 * line into the next. The pass that tolerates one wrong character counts only when nothing matched
 * exactly. Overlapping duplicates are dropped, and the rest is put in reading order and limited in
 * number. Later tests call ranges, scan and startsWord directly, and the last one checks duplicate
 * removal against a plain comparison of all pairs.
 */
#include "text/matcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "text_fixtures.h"

namespace zendrik {
namespace {

using testing::chars;
using testing::line;
using Lines = std::vector<TextLinePtr>;
// Only recognised text may match by lookalike characters; text from accessibility has to match in
// plain form.
constexpr auto ocr = TextLine::Source::ocr;
constexpr auto ax = TextLine::Source::accessibility;

TEST(PreparedQueryTest, TrimmingAndForms) {
    EXPECT_FALSE(PreparedQuery::make("", {}));
    EXPECT_FALSE(
        PreparedQuery::make(" \t\n\xC2\xA0\xE2\x80\xA8", {}));  // spaces, no-break space, line separator

    auto three = PreparedQuery::make(" Abc\n", {});
    ASSERT_TRUE(three);
    // The surrounding space and line break are gone before folding, so three codes remain. That is
    // too short for a lookalike form, and form(true) falls back to plain.
    EXPECT_EQ(three->main, (std::vector<std::uint32_t>{97, 98, 99}));
    EXPECT_FALSE(three->lookalike);
    EXPECT_EQ(three->form(true), Fold::Form::plain);

    auto four = PreparedQuery::make("Bill", {});
    ASSERT_TRUE(four);
    // Plain "bill" is 98, 105, 108, 108; the lookalike table turns the 105 into 108.
    EXPECT_EQ(four->lookalike, (std::vector<std::uint32_t>{98, 108, 108, 108}));
    EXPECT_EQ(four->form(true), Fold::Form::lookalike);
    EXPECT_EQ(four->form(false), Fold::Form::plain);
    EXPECT_EQ(four->folded(Fold::Form::lookalike), *four->lookalike);
    EXPECT_EQ(four->count(), 4u);

    // The options are word start, then case sensitivity. A case-sensitive query has no lookalike
    // form even at four codes.
    auto sensitive = PreparedQuery::make("Bill", {false, true});
    ASSERT_TRUE(sensitive);
    EXPECT_EQ(sensitive->main, (std::vector<std::uint32_t>{66, 105, 108, 108}));
    EXPECT_FALSE(sensitive->lookalike);
    EXPECT_EQ(sensitive->form(true), Fold::Form::exactCase);
}

// A half-open range of characters: {2, 6} covers characters 2 to 5.
struct Expected {
    std::size_t start, end;
    bool fuzzy = false;
    bool lookalike = false;
};

struct LineCase {
    const char* name;
    std::string query;
    std::string text;
    TextLine::Source source = ocr;
    MatchOptions options = {};
    std::vector<Expected> expected;
};

TEST(MatcherTest, MatchesInsideOneLine) {
    const MatchOptions word{true, false}, sensitive{false, true};
    // "bi1l" and "bill" both fold to b, l, l, l, so they meet on a recognised line only. In
    // "aaaaaa" the search goes on behind the hit at 0, so the next one starts at 3, not at 1. In
    // "concat cat" the first "cat" follows a letter and is skipped, which leaves 7 to 10.
    const std::vector<LineCase> cases = {
        {"spaces only", "   ", "   ", ocr, {}, {}},
        {"lookalike on recognised", "bill", "bi1l", ocr, {}, {{0, 4, false, true}}},
        {"no lookalike on accessibility", "bill", "bi1l", ax, {}, {}},
        {"plain hit is not lookalike", "bill", "a bill", ocr, {}, {{2, 6}}},
        {"three codes get no lookalike", "b1l", "bil", ocr, {}, {}},
        {"case-insensitive", "CAT", "a cat", ax, {}, {{2, 5}}},
        {"case-sensitive misses", "Cat", "cat", ocr, sensitive, {}},
        {"case-sensitive hits", "Cat", "a Cat", ocr, sensitive, {{2, 5}}},
        {"case-sensitive never lookalike", "Bill", "Bi1l", ocr, sensitive, {}},
        {"accents ignored", "caf\xC3\xA9", "Cafe!", ax, {}, {{0, 4}}},
        {"no overlap, leftmost wins", "aaa", "aaaaaa", ocr, {}, {{0, 3}, {3, 6}}},
        {"word start skips inside a word", "cat", "concat cat", ocr, word, {{7, 10}}},
        {"underscore is not a word char", "cat", "_cat", ocr, word, {{1, 4}}},
        {"digit is a word char", "cat", "2cat", ocr, word, {}},
        {"query longer than line", "catalogue", "cat", ocr, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto l = line(c.text, {0, 0, 100, 20}, c.source);
        auto matches = Matcher::find(c.query, TextIndex(Lines{l}), false, c.options);
        ASSERT_EQ(matches.size(), c.expected.size());
        for (std::size_t k = 0; k < matches.size(); ++k) {
            // The box must cover just the matched characters, not the whole line.
            EXPECT_EQ(matches[k].boxes, std::vector<Rect>{chars(c.expected[k].start, c.expected[k].end)});
            EXPECT_EQ(matches[k].lookalike, c.expected[k].lookalike);
            EXPECT_FALSE(matches[k].fuzzy);
            EXPECT_EQ(matches[k].line, l);
        }
    }
}

TEST(MatcherTest, OneCharacterDifferencePass) {
    // In "helllo" the first five characters, "helll", differ from "hello" in one place, so that
    // window wins over the six-character one. In "hexllo" five characters differ in two places, so
    // the window of six is taken, where only the x is extra. The first character must agree, which
    // rules out "jello". "he1o" needs both the lookalike form and the missing letter, so it
    // carries both flags.
    const std::vector<LineCase> cases = {
        {"missing character", "hello", "helo", ocr, {}, {{0, 4, true}}},
        {"substitution", "hello", "hallo", ocr, {}, {{0, 5, true}}},
        {"extra character", "hello", "hexllo", ocr, {}, {{0, 6, true}}},
        {"first character differs", "hello", "jello", ocr, {}, {}},
        {"same length tried first", "hello", "helllo", ocr, {}, {{0, 5, true}}},
        {"four codes never fuzzy", "help", "halp", ocr, {}, {}},
        {"two windows", "hello", "helo hallo", ocr, {}, {{0, 4, true}, {5, 10, true}}},
        {"fuzzy and lookalike", "hello", "he1o", ocr, {}, {{0, 4, true, true}}},
        {"word start", "hello", "xhelo helo", ocr, {true, false}, {{6, 10, true}}},
        {"line shorter than q - 1", "hello", "hel", ocr, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto matches = Matcher::find(c.query, TextIndex(Lines{line(c.text)}), true, c.options);
        ASSERT_EQ(matches.size(), c.expected.size());
        for (std::size_t k = 0; k < matches.size(); ++k) {
            EXPECT_EQ(matches[k].boxes, std::vector<Rect>{chars(c.expected[k].start, c.expected[k].end)});
            EXPECT_TRUE(matches[k].fuzzy);
            EXPECT_EQ(matches[k].lookalike, c.expected[k].lookalike);
        }
    }
    // Without the flag, or with an exact match anywhere, there are no fuzzy matches.
    EXPECT_TRUE(Matcher::find("hello", TextIndex(Lines{line("helo")}), false, {}).empty());
    // The near miss lies higher on the screen, yet a single exact match in another line is enough
    // to drop it.
    auto exact =
        Matcher::find("hello", TextIndex(Lines{line("helo", {0, 100, 100, 20}), line("hello")}), true, {});
    ASSERT_EQ(exact.size(), 1u);
    EXPECT_FALSE(exact[0].fuzzy);
}

TEST(MatcherTest, MissingBoxes) {
    // A recognised line falls back to its whole box; an accessibility line drops the hit.
    auto noBoxOcr = TextLine::make("find me", Rect{5, 5, 70, 20}, 0, ocr, {});
    auto noBoxAx = TextLine::make("find me", Rect{5, 50, 70, 20}, 0, ax, {});
    auto matches = Matcher::find("me", TextIndex(Lines{noBoxOcr, noBoxAx}), false, {});
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0].boxes, std::vector<Rect>{Rect(5, 5, 70, 20)});
}

// `lookalike` comes after `expected`, so a case that sets it must spell out the ranges as well.
struct CrossCase {
    const char* name;
    std::string query, first, second;
    MatchOptions options = {};
    // Characters of the first and the second line; none when no cross-line hit is expected.
    std::optional<std::pair<Expected, Expected>> expected;
    bool lookalike = false;
};

TEST(MatcherTest, MatchesAcrossLineEnds) {
    // y grows upwards: the second line ends at 96, just under the first one's lower edge at 100,
    // and is shifted 10 to the right. They are close enough to be read as consecutive lines.
    const Rect top{0, 100, 200, 20}, below{10, 76, 200, 20};
    // A hyphen at the end is removed and the lines are joined directly: "end" is 4 to 7 of the
    // first line, "ing" 0 to 3 of the second. Without a hyphen one space joins them, so "o w"
    // takes the last character of "hello" and the first of "world". Trailing spaces do not count
    // in either case.
    const std::vector<CrossCase> cases = {
        {"hyphenated", "ending", "the end-", "ing more", {}, {{{4, 7}, {0, 3}}}},
        {"hyphenated with trailing spaces", "ending", "the end-  ", "ing", {}, {{{4, 7}, {0, 3}}}},
        {"with a space", "o w", "hello", "world", {}, {{{4, 5}, {0, 1}}}},
        {"whole lines", "hello world", "hello", "world", {}, {{{0, 5}, {0, 5}}}},
        {"trailing spaces dropped", "hello world", "hello   ", "world", {}, {{{0, 5}, {0, 5}}}},
        {"inside the tail only", "llo", "hello", "world", {}, std::nullopt},
        {"two codes are not tried", "o w", "hello", "", {}, std::nullopt},
        {"only spaces", "a b", "   ", "b", {}, std::nullopt},
        {"word start required", "lo wo", "hello", "world", {true, false}, std::nullopt},
        {"lookalike across", "end1ng", "the end-", "ing", {}, {{{4, 7}, {0, 3}}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto a = line(c.first, top), b = line(c.second, below);
        auto matches = Matcher::find(c.query, TextIndex(Lines{a, b}), false, c.options);
        std::vector<Match> across;
        // A hit across a line end has one box per line, which separates it from ordinary hits in
        // the same result.
        for (auto& m : matches)
            if (m.boxes.size() == 2) across.push_back(m);
        if (!c.expected) {
            EXPECT_TRUE(across.empty());
            continue;
        }
        ASSERT_EQ(across.size(), 1u);
        auto [e1, e2] = *c.expected;
        EXPECT_EQ(across[0].boxes[0], chars(e1.start, e1.end, top));
        EXPECT_EQ(across[0].boxes[1], chars(e2.start, e2.end, below));
        // The match belongs to the line where it begins.
        EXPECT_EQ(across[0].line, a);
        EXPECT_EQ(across[0].lookalike, c.lookalike);
    }
    // "llo" still matches inside the first line.
    EXPECT_EQ(
        Matcher::find("llo", TextIndex(Lines{line("hello", top), line("world", below)}), false, {}).size(),
        1u);
}

TEST(MatcherTest, DuplicatesFromTheAlternateIndexAreDropped) {
    // Both lines have the same text in the same box, so the hit from the alternate list repeats
    // the main one and the main one is kept.
    auto main = line("same words"), alt = line("same words");
    auto elsewhere = line("same", {0, 500, 100, 20});
    TextIndex index(Lines{main}, Lines{alt, elsewhere});
    auto matches = Matcher::find("same", index, false, {});
    ASSERT_EQ(matches.size(), 2u);
    EXPECT_EQ(matches[0].line, elsewhere);  // higher on screen
    EXPECT_EQ(matches[1].line, main);
    // On another screen the same box is no duplicate.
    auto other = line("same words", {0, 0, 100, 20}, ocr, 1);
    EXPECT_EQ(Matcher::find("same", TextIndex(Lines{main}, Lines{other}), false, {}).size(), 2u);
}

TEST(MatcherTest, AtMost1500SortedMatches) {
    Lines lines;
    // Lines are 20 high and 30 apart, so none of the 4000 hits is dropped as a duplicate and only
    // the limit shortens the result.
    for (int k = 0; k < 2000; ++k) lines.push_back(line("ab ab", Rect{0, -30.0 * k, 100, 20}));
    auto matches = Matcher::find("ab", TextIndex(lines), false, {});
    ASSERT_EQ(matches.size(), Matcher::maxMatches);
    for (std::size_t k = 1; k < matches.size(); ++k) {
        const Rect &p = matches[k - 1].boxes[0], &q = matches[k].boxes[0];
        // From top to bottom y falls; at equal y, the two hits of one line go from left to right.
        EXPECT_TRUE(p.y > q.y || (p.y == q.y && p.x < q.x)) << k;
    }
}

TEST(MatcherTest, ReadingOrder) {
    auto right = line("x", {300, 100, 10, 20}), left = line("x", {100, 104, 10, 20});
    auto lower = line("x", {0, 60, 10, 20}), otherScreen = line("x", {0, 500, 10, 20}, ocr, 1);
    // Passed in an order that differs from the expected one, so the result cannot come from the
    // input order. The line on screen 1 is the highest of all but still comes last: the screen
    // counts before the position.
    auto matches = Matcher::find("x", TextIndex(Lines{otherScreen, lower, right, left}), false, {});
    ASSERT_EQ(matches.size(), 4u);
    EXPECT_EQ(matches[0].line, left);
    EXPECT_EQ(matches[1].line, right);
    EXPECT_EQ(matches[2].line, lower);
    EXPECT_EQ(matches[3].line, otherScreen);
    EXPECT_EQ(matches[3].screen, 1);
}

TEST(MatcherTest, RangesScanAndWordStarts) {
    EXPECT_EQ(Matcher::ranges("world", "Hello World, world", false, {}),
              (std::vector<CharRange>{{6, 11}, {13, 18}}));
    // The third argument says whether lookalikes may match: "bi1l" at 0 is found with it and
    // missed without it.
    EXPECT_EQ(Matcher::ranges("bill", "bi1l bill", true, {}), (std::vector<CharRange>{{0, 4}, {5, 9}}));
    EXPECT_EQ(Matcher::ranges("bill", "bi1l bill", false, {}), (std::vector<CharRange>{{5, 9}}));
    EXPECT_EQ(Matcher::ranges("cat", "concat cat", false, {true, false}), (std::vector<CharRange>{{7, 10}}));
    EXPECT_EQ(Matcher::ranges("Cat", "cat Cat", false, {false, true}), (std::vector<CharRange>{{4, 7}}));
    EXPECT_TRUE(Matcher::ranges("  ", "  ", false, {}).empty());
    // Offsets are characters: "é" written with a combining accent is one.
    EXPECT_EQ(Matcher::ranges("x", "e\xCC\x81x", false, {}), (std::vector<CharRange>{{1, 2}}));

    std::vector<std::uint32_t> text{1, 2, 1, 2, 1}, query{1, 2, 1}, hits;
    std::vector<std::size_t> at;
    // The query also occurs at 2, but that overlaps the hit at 0, which covers 0 to 2, so it is
    // not reported.
    Matcher::scan(text, query, text, false, [&](std::size_t i) { at.push_back(i); });
    EXPECT_EQ(at, std::vector<std::size_t>{0});
    at.clear();
    // An empty query reports nothing instead of a hit at each position.
    Matcher::scan(text, std::vector<std::uint32_t>{}, text, false, [&](std::size_t i) { at.push_back(i); });
    EXPECT_TRUE(at.empty());

    // Position 1 is a space and starts no word. Position 4 does, because the underscore before it
    // is not a word character.
    std::vector<std::uint32_t> words{'a', ' ', 'b', '_', 'c'};
    EXPECT_TRUE(Matcher::startsWord(words, 0));
    EXPECT_FALSE(Matcher::startsWord(words, 1));
    EXPECT_TRUE(Matcher::startsWord(words, 2));
    EXPECT_TRUE(Matcher::startsWord(words, 4));
}

}  // namespace
}  // namespace zendrik

namespace zendrik {
namespace {

// Duplicate removal compares only boxes that can intersect; the survivors must be exactly those of
// comparing each match with every match taken before it.
TEST(MatcherTest, DuplicateRemovalEqualsComparingAllPairs) {
    // A fixed seed gives the same boxes on each run, so a failing round can be repeated.
    std::mt19937 rng(99);
    // The shared area as a part of the smaller box: a 10 by 10 box wholly inside a larger one
    // gives 1. Below an area of 1 the shared area is used undivided, so tiny boxes do not reach a
    // high share merely by being small.
    auto overlapOf = [](const Rect& a, const Rect& b) {
        Rect i = a.intersection(b);
        if (i.isEmpty() || !(i.width > 0 && i.height > 0)) return 0.0;
        double m = std::min(a.area(), b.area());
        return m >= 1 ? i.area() / m : i.area();
    };
    for (int round = 0; round < 40; ++round) {
        // Every fourth round, starting with the first, draws widths up to 900, where boxes overlap
        // a lot; the other rounds stay below 60. This exercises both crowded and sparse layouts.
        std::uniform_real_distribution<double> pos(-200, 400), size(0.2, round % 4 == 0 ? 900 : 60);
        Lines lines;
        // Without character boxes a recognised line answers with its whole box, so the match boxes
        // are exactly the random ones. About one line in seven lies on screen 1 and must not
        // compete with screen 0.
        for (int k = 0; k < 150; ++k)
            lines.push_back(TextLine::make("x", Rect{pos(rng), pos(rng), size(rng), size(rng) / 3},
                                           k % 7 == 0 ? 1 : 0, ocr, {}));
        // The reference result: a line stays unless one kept before it on the same screen covers
        // more than half of the smaller box. The earlier line wins, so the order of `lines`
        // matters.
        std::vector<TextLinePtr> kept;
        for (const auto& l : lines)
            if (std::none_of(kept.begin(), kept.end(), [&](const TextLinePtr& k) {
                    return k->screen() == l->screen() && overlapOf(k->box(), l->box()) > 0.5;
                }))
                kept.push_back(l);
        // 150 lines give at most 150 hits, well under the limit on matches, so nothing is missing
        // for that reason.
        auto matches = Matcher::find("x", TextIndex(lines), false, {});
        // Compared as sets of line pointers, since find() returns reading order while `kept`
        // follows the input order.
        std::set<const TextLine*> got, want;
        for (const auto& m : matches) got.insert(m.line.get());
        for (const auto& k : kept) want.insert(k.get());
        ASSERT_EQ(got, want) << "round " << round;
    }
}

}  // namespace
}  // namespace zendrik
