#include "text/text_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <random>
#include <set>
#include <thread>

#include "fakes/text/hard_layouts.h"
#include "text_fixtures.h"

namespace zendrik {
namespace {

using testing::line;
using Lines = std::vector<TextLinePtr>;

Lines someLines(int n, const std::string& prefix) {
    Lines out;
    for (int k = 0; k < n; ++k)
        out.push_back(line(prefix + std::to_string(k), Rect{0, 1000.0 - 30 * k, 100, 20}));
    return out;
}

TEST(TextIndexTest, EmptyIndexes) {
    TextIndex fromNothing(std::map<int, ScreenOCR>{}, {});
    EXPECT_TRUE(fromNothing.lines().empty());
    EXPECT_TRUE(fromNothing.next().empty());
    EXPECT_FALSE(fromNothing.alternateOCR());
    EXPECT_TRUE(TextIndex::empty()->lines().empty());
    EXPECT_FALSE(TextIndex::empty()->alternateOCR());
    EXPECT_EQ(TextIndex::empty(), TextIndex::empty());
}

TEST(TextIndexTest, TranscriptIsTheLargerPassWithTiesToDetailed) {
    ScreenOCR same(someLines(12, "q"), someLines(12, "d"));
    EXPECT_EQ(same.transcript(), same.detailed);
    EXPECT_EQ(same.alternate(), same.quick);
    ScreenOCR moreQuick(someLines(13, "q"), someLines(12, "d"));
    EXPECT_EQ(moreQuick.transcript(), moreQuick.quick);
    EXPECT_EQ(moreQuick.alternate(), moreQuick.detailed);
}

TEST(TextIndexTest, DisplaysInAscendingOrderThenAccessibility) {
    auto d0 = line("zero"), d2 = line("two"), alt2 = line("two-quick"),
         ax = line("ax", {}, TextLine::Source::accessibility);
    std::map<int, ScreenOCR> ocr;
    ocr[2] = ScreenOCR({alt2}, {d2, line("two-b")});
    ocr[0] = ScreenOCR({}, {d0});
    TextIndex index(ocr, {ax});
    ASSERT_EQ(index.lines().size(), 4u);
    EXPECT_EQ(index.lines()[0], d0);
    EXPECT_EQ(index.lines()[1], d2);
    EXPECT_EQ(index.lines()[3], ax);
    ASSERT_TRUE(index.alternateOCR());
    EXPECT_EQ(index.alternateOCR()->lines(), Lines{alt2});
    EXPECT_FALSE(index.alternateOCR()->alternateOCR());
}

TEST(TextIndexTest, NextLineRule) {
    // The first line: x 0, y 100..120, height 20. Its bottom edge is at y 100.
    struct Case {
        const char* name;
        Rect second;
        TextLine::Source source;
        int screen;
        bool linked;
    };
    const auto ocr = TextLine::Source::ocr;
    for (const auto& c : std::vector<Case>{
             {"4 below, 10 right", {10, 76, 100, 20}, ocr, 0, true},
             {"30 below", {10, 50, 100, 20}, ocr, 0, false},
             {"too tall", {10, 61, 100, 35}, ocr, 0, false},
             {"too short", {10, 84, 100, 12}, ocr, 0, false},
             {"too far right", {50, 76, 100, 20}, ocr, 0, false},
             {"overlapping by 6", {0, 86, 100, 20}, ocr, 0, true},
             {"overlapping by 8 (exactly 0.4 h)", {0, 88, 100, 20}, ocr, 0, false},
             {"entirely above", {0, 130, 100, 20}, ocr, 0, false},
             {"other source", {10, 76, 100, 20}, TextLine::Source::accessibility, 0, false},
             {"other display", {10, 76, 100, 20}, ocr, 1, false},
         }) {
        SCOPED_TRACE(c.name);
        TextIndex index(
            Lines{line("first", {0, 100, 100, 20}), line("second", c.second, c.source, c.screen)});
        EXPECT_EQ(index.next()[0].has_value(), c.linked);
        if (c.linked) {
            EXPECT_EQ(*index.next()[0], 1u);
        }
    }
    // The smallest gap wins; of equal gaps the earlier line.
    TextIndex index(Lines{line("a", {0, 100, 100, 20}), line("far", {0, 70, 100, 20}),
                          line("near", {0, 76, 100, 20}), line("near twin", {5, 76, 100, 20}),
                          line("flat", {0, 200, 100, 0})});
    EXPECT_EQ(index.next()[0], std::optional<std::size_t>(2));
    EXPECT_FALSE(index.next()[4]);
}

// The index links lines faster than all pairs; the result must be the same on any layout, line by
// line and through the rank tree (directWindow 0).
void expectAllPairs(const Lines& lines, const std::string& what) {
    const auto expected = TextIndex::nextByAllPairs(lines);
    EXPECT_EQ(TextIndex::computeNext(lines), expected) << what;
    EXPECT_EQ(TextIndex::computeNext(lines, 0), expected) << what << ", rank tree";
}

TEST(TextIndexTest, NextEqualsAllPairsOnRandomLayouts) {
    std::mt19937 rng(12345);
    for (int round = 0; round < 300; ++round) {
        int n = std::uniform_int_distribution<int>(0, 80)(rng);
        // Coarse grids make equal gaps and equal edges common; a few degenerate boxes too. Every
        // fifth round sits far from the origin with tiny heights, where gaps and even a line's own
        // height are lost in rounding.
        double grid = round % 3 == 0 ? 1 : 4;
        const bool far = round % 5 == 4;
        std::uniform_int_distribution<int> coord(0, 60), size(0, 12), pick(0, 19);
        Lines lines;
        for (int k = 0; k < n; ++k) {
            double h = size(rng) * grid / 2;
            if (pick(rng) == 0) h = -h;
            Rect box{coord(rng) * grid / 4, coord(rng) * grid, 50, h};
            if (far) box = {box.x * 1e-9, 1e6 + box.y * 1e-10, 50, h * 1e-10};
            auto source = pick(rng) < 3 ? TextLine::Source::accessibility : TextLine::Source::ocr;
            lines.push_back(TextLine::make("x", box, pick(rng) < 4 ? 1 : 0, source, {}));
        }
        expectAllPairs(lines, "round " + std::to_string(round));
    }
    // Undefined and infinite coordinates.
    const double inf = std::numeric_limits<double>::infinity(),
                 nan = std::numeric_limits<double>::quiet_NaN();
    Lines odd{TextLine::make("a", {0, 100, 10, 20}, 0, TextLine::Source::ocr, {}),
              TextLine::make("b", {0, nan, 10, 20}, 0, TextLine::Source::ocr, {}),
              TextLine::make("c", {0, 78, 10, inf}, 0, TextLine::Source::ocr, {}),
              TextLine::make("d", {0, -inf, 10, 20}, 0, TextLine::Source::ocr, {}),
              TextLine::make("e", {nan, 78, 10, 20}, 0, TextLine::Source::ocr, {}),
              TextLine::make("f", {0, 78, 10, 20}, 0, TextLine::Source::ocr, {}),
              TextLine::make("g", {0, 1.7e308, 10, 1.7e308}, 0, TextLine::Source::ocr, {})};
    expectAllPairs(odd, "odd boxes");
    // Two tops, 0 and -2, whose gaps below a line at 2^54 round to the same value: the earlier line
    // wins although the other lies higher.
    const double p54 = std::ldexp(1.0, 54);
    Lines rounded{TextLine::make("a", {0, p54, 10, p54}, 0, TextLine::Source::ocr, {}),
                  TextLine::make("top -2", {0, -p54, 10, p54 - 2}, 0, TextLine::Source::ocr, {}),
                  TextLine::make("top 0", {0, -p54, 10, p54}, 0, TextLine::Source::ocr, {})};
    EXPECT_EQ(TextIndex::nextByAllPairs(rounded)[0], std::optional<std::size_t>(1));
    expectAllPairs(rounded, "gaps equal by rounding");
}

// Layouts on which a search of the gap window alone compares most pairs: the same links as all
// pairs, and a large one still done at once (a search of the window alone takes minutes on it).
TEST(TextIndexTest, HardLayoutsStayNearLinear) {
    using testing::HardLayout;
    for (HardLayout layout : {HardLayout::alternatingHeights, HardLayout::twoWideRows, HardLayout::random})
        expectAllPairs(testing::hardLayout(layout, 1500), testing::name(layout));

    auto lines = std::make_shared<const Lines>(testing::hardLayout(HardLayout::twoWideRows, 150000));
    auto done = std::make_shared<std::promise<std::size_t>>();
    auto finished = done->get_future();
    // Apart, so that a search that takes minutes fails the test instead of holding up the run.
    std::thread([lines, done] {
        const auto next = TextIndex::computeNext(*lines);
        done->set_value(static_cast<std::size_t>(
            std::count_if(next.begin(), next.end(), [](auto& n) { return n.has_value(); })));
    }).detach();
    ASSERT_EQ(finished.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(finished.get(), 0u);  // every line of the lower row starts just too far right
}

TEST(TextIndexTest, ReplaceBand) {
    auto inside = [](const TextLine& l) { return l.box().y >= 100 && l.box().y < 200; };
    auto in1 = line("in1", {0, 150, 10, 10}), out1 = line("out1", {0, 50, 10, 10});
    auto freshIn = line("freshIn", {0, 120, 10, 10}), freshOut = line("freshOut", {0, 300, 10, 10});
    Lines fresh{freshIn, freshOut};

    ScreenOCR nothing;
    nothing.replaceBand(fresh, inside);
    EXPECT_TRUE(nothing.quick.empty());
    EXPECT_EQ(nothing.detailed, Lines{freshIn});

    ScreenOCR quickOnly({in1, out1}, {});
    quickOnly.replaceBand(fresh, inside);
    EXPECT_EQ(quickOnly.quick, (Lines{out1, freshIn}));
    EXPECT_TRUE(quickOnly.detailed.empty());

    ScreenOCR both({in1, out1}, {out1, in1});
    both.replaceBand(fresh, inside);
    EXPECT_EQ(both.quick, (Lines{out1, freshIn}));
    EXPECT_EQ(both.detailed, (Lines{out1, freshIn}));
}

// A terminal printed a line: every row of its text moved up by one. The band covers the rows that
// changed; afterwards the display reads as a full recognition of the new screen does, each row once
// with its new text, whichever passes had finished.
TEST(TextIndexTest, ReplaceBandWithLinesThatMovedUpOneRow) {
    auto row = [](const std::string& text, int r) { return line(text, {0, 500 - 20.0 * r, 200, 16}); };
    // Rows 0 and 1 are a title and a blank that did not change; the log fills rows 2 to 6.
    auto title = row("title", 0);
    Lines before{title,           row("line 1", 2), row("line 2", 3), row("line 3", 4), row("line 4", 5),
                 row("line 5", 6)};
    Lines after{row("line 2", 2), row("line 3", 3), row("line 4", 4), row("line 5", 5), row("line 6", 6)};
    // The band read a little more than the changed rows: the title (outside) comes back too.
    Lines fresh = after;
    fresh.insert(fresh.begin(), row("title", 0));
    auto inside = [](const TextLine& l) {
        const double r = (500 - l.box().y) / 20;  // the row of the line
        return r >= 1.5 && r < 6.5;
    };
    auto texts = [](const Lines& v) {
        std::multiset<std::pair<double, std::string>> out;
        for (const auto& l : v) out.insert({l->box().y, l->text()});
        return out;
    };
    Lines expected = after;
    expected.insert(expected.begin(), title);
    for (bool detailedDone : {false, true}) {
        ScreenOCR ocr(before, detailedDone ? before : Lines{});
        ocr.replaceBand(fresh, inside);
        EXPECT_EQ(texts(ocr.quick), texts(expected)) << "detailed pass done: " << detailedDone;
        EXPECT_EQ(texts(ocr.transcript()), texts(expected)) << "detailed pass done: " << detailedDone;
        EXPECT_EQ(ocr.quick.front(), title) << "unchanged lines keep their reading";
    }
}

}  // namespace
}  // namespace zendrik
