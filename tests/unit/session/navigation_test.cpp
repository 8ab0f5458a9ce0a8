#include "session_fixture.h"

namespace zendrik::testing {
namespace {

class NavigationTest : public SessionTest {
  protected:
    Display d0() const { return rig.displays.list[0]; }
    // Three lines holding "word" at 10 %, 45 % and 80 % from the top.
    void threeRows() {
        rig.ocr.detailed[0] = {lineAt("word one", d0(), 0, 0.10), lineAt("word two", d0(), 0, 0.45),
                               lineAt("word three", d0(), 0, 0.80)};
    }
};

TEST_F(NavigationTest, StepWrapsAround) {
    threeRows();
    open();
    type("word");
    ASSERT_EQ(c->matchCount(), 3);
    c->step(-1);
    EXPECT_EQ(c->current(), 2);
    EXPECT_TRUE(c->userMoved());
    c->step(1);
    EXPECT_EQ(c->current(), 0);
    EXPECT_TRUE(c->doCommand(FieldCommand::insertNewline, {.shift = true}));
    EXPECT_EQ(c->current(), 2);
    EXPECT_TRUE(c->performShortcut("g", {.command = true}));
    EXPECT_EQ(c->current(), 0);
    EXPECT_EQ(c->statusText(), "1 of 3");
}

TEST_F(NavigationTest, StepWithoutMatchesDoesNothing) {
    threeRows();
    open();
    type("absent");
    c->step(1);
    EXPECT_EQ(c->current(), 0);
    EXPECT_TRUE(c->isVisible());
    EXPECT_EQ(c->statusText(), "No matches · Ctrl+↓");
}

TEST_F(NavigationTest, ExactMatchPreferredOverAnEarlierLookalike) {
    // "bi1l" only matches "bill" through lookalike folding; the exact one comes later.
    rig.ocr.detailed[0] = {lineAt("bi1l", d0(), 0, 0.1), lineAt("bill", d0(), 0, 0.5)};
    open();
    type("bill");
    ASSERT_EQ(c->matchCount(), 2);
    EXPECT_TRUE(c->matches()[0].lookalike);
    EXPECT_EQ(c->current(), 1);
}

TEST_F(NavigationTest, RescanKeepsTheMovedCurrentMatchAndPopsOnlyOnALargeShift) {
    threeRows();
    open();
    type("word");
    c->step(1);
    c->step(1);
    ASSERT_EQ(c->current(), 2);
    overlay(0).shown.clear();

    auto shifted = [this](double dy) {
        std::vector<TextLinePtr> lines;
        for (double r : {0.10, 0.45, 0.80}) {
            auto l = lineAt(r == 0.10 ? "word one" : r == 0.45 ? "word two" : "word three", d0(), 0, r);
            lines.push_back(makeLine(l->text(), l->box().offsetBy(0, dy)));
        }
        return lines;
    };
    rig.ocr.detailed[0] = rig.ocr.quick[0] = shifted(2);
    c->rescanAll();
    rig.scheduler.settle();
    EXPECT_EQ(c->current(), 2);
    for (auto& s : overlay(0).shown) EXPECT_FALSE(s.pop);

    rig.ocr.detailed[0] = rig.ocr.quick[0] = shifted(12);
    c->rescanAll();
    rig.scheduler.settle();
    EXPECT_EQ(c->current(), 2);
    bool popped = false;
    for (auto& s : overlay(0).shown) popped |= s.pop;
    EXPECT_TRUE(popped);
}

TEST_F(NavigationTest, HighlightsGoToTheirDisplaysAndPopFollowsTheCurrentMatch) {
    rig.displays.list = {display(0, 0, 1000, 1000), display(1000, 0, 1000, 1000)};
    rig.ocr.detailed[0] = {lineAt("dot", rig.displays.list[0], 0, 0.5)};
    rig.ocr.detailed[1] = {lineAt("dot", rig.displays.list[1], 1, 0.5),
                           lineAt("dot", rig.displays.list[1], 1, 0.6)};
    open();
    type("dot");
    ASSERT_EQ(c->matchCount(), 3);
    EXPECT_EQ(overlay(0).last().current.size(), 1u);
    EXPECT_TRUE(overlay(0).last().pop);
    EXPECT_EQ(overlay(1).last().boxes.size(), 2u);
    EXPECT_TRUE(overlay(1).last().current.empty());
    c->step(1);
    EXPECT_FALSE(overlay(0).last().pop);
    EXPECT_EQ(overlay(0).last().boxes.size(), 1u);
    EXPECT_TRUE(overlay(1).last().pop);
    EXPECT_EQ(overlay(1).last().current.size(), 1u);

    type("nothing");
    for (int i : {0, 1}) {
        EXPECT_TRUE(overlay(i).last().boxes.empty());
        EXPECT_TRUE(overlay(i).last().current.empty());
    }
    EXPECT_FALSE(c->lastCurrent());
}

TEST_F(NavigationTest, PagingDownPostsSixEventsAndChoosesTheFirstMatchBroughtIn) {
    threeRows();
    open();
    type("word");
    c->scrollOn(1);
    ASSERT_EQ(rig.input.wheels.size(), 1u);
    EXPECT_EQ(rig.input.wheels[0].step, -100);
    EXPECT_EQ(rig.input.wheels[0].count, 6);
    EXPECT_EQ(rig.input.wheels[0].at, (Point{120, 900}));  // the current match's centre
    EXPECT_EQ(c->statusText(), "Scrolling…");
    // The display's boxes are gone and stay gone until its rescan delivers.
    EXPECT_TRUE(overlay(0).last().boxes.empty() && overlay(0).last().current.empty());
    c->refresh();
    EXPECT_TRUE(overlay(0).last().current.empty());

    rig.scheduler.advance(0.34);
    EXPECT_EQ(rig.capture.captures, 1);
    rig.scheduler.advance(0.01);
    rig.scheduler.settle();
    EXPECT_EQ(rig.capture.captures, 2);
    EXPECT_EQ(c->current(), 1);  // the one at 45 %
    EXPECT_FALSE(c->notice());
    EXPECT_FALSE(overlay(0).last().current.empty());

    c->scrollOn(-1);
    EXPECT_EQ(rig.input.wheels.back().step, 100);
    rig.scheduler.advance(0.35);
    rig.scheduler.settle();
    EXPECT_EQ(c->current(), 1);  // the last one at or above 70 %

    rig.ocr.detailed[0] = {lineAt("word top", d0(), 0, 0.05)};
    c->scrollOn(1);
    rig.scheduler.advance(0.35);
    rig.scheduler.settle();
    EXPECT_EQ(c->statusText(), "No more matches");
}

TEST_F(NavigationTest, PagingWithoutAccessibilityOrWithTheSettingOff) {
    rig.ax.trusted = false;
    open();
    c->scrollOn(1);
    EXPECT_TRUE(rig.input.wheels.empty());
    EXPECT_EQ(c->statusText(), "Allow Accessibility to scroll");
    EXPECT_TRUE(rig.bar.statusIsButton);
    c->statusClicked();
    EXPECT_EQ(rig.system.accessibilityOpened, 1);

    rig.settings.setScrollToContinue(false);
    open();
    c->scrollOn(1);
    EXPECT_TRUE(rig.input.wheels.empty());
    EXPECT_FALSE(c->notice());
}

TEST_F(NavigationTest, PagingWithoutMatchScrollsTheDisplayUnderThePointer) {
    rig.displays.list = {display(0, 0, 1000, 1000), display(1000, 0, 800, 600)};
    open();
    rig.displays.pointer = {1200, 100};
    c->scrollOn(1);
    ASSERT_EQ(rig.input.wheels.size(), 1u);
    EXPECT_EQ(rig.input.wheels[0].at, (Point{1400, 300}));
    EXPECT_EQ(rig.input.wheels[0].step, -60);
}

TEST_F(NavigationTest, WheelEventsPushTheRescanBack) {
    rig.ax.lines = {makeLine("exact", Rect(10, 10, 50, 10), 0, TextLine::Source::accessibility)};
    open();
    ASSERT_FALSE(c->axLines().empty());
    int axGen = c->axGeneration();
    for (int i = 0; i < 3; ++i) {
        rig.system.onScroll();
        rig.scheduler.advance(0.2);
    }
    EXPECT_TRUE(c->axLines().empty());
    EXPECT_EQ(c->axGeneration(), axGen + 1);
    EXPECT_EQ(rig.capture.captures, 1);
    rig.scheduler.advance(0.15);
    rig.scheduler.settle();
    EXPECT_EQ(rig.capture.captures, 2);
    rig.scheduler.advance(2);
    EXPECT_EQ(rig.capture.captures, 2);

    c->hide();
    c->userScrolled();  // a late delivery
    rig.scheduler.advance(1);
    EXPECT_EQ(rig.capture.captures, 2);
}

TEST_F(NavigationTest, CommandReturnClicksOnlyWithAccessibility) {
    rig.ocr.detailed[0] = {makeLine("target", Rect(100, 500, 60, 20))};
    open();
    type("target");
    rig.ax.trusted = false;
    EXPECT_TRUE(c->performShortcut("\r", {.command = true}));
    EXPECT_FALSE(c->isVisible());
    EXPECT_EQ(rig.input.moves, std::vector<Point>{(Point{130, 510})});
    rig.scheduler.advance(1);
    EXPECT_TRUE(rig.input.clicks.empty());

    rig.ax.trusted = true;
    open();
    c->pointAtCurrent(true);
    rig.scheduler.advance(0.14);
    EXPECT_TRUE(rig.input.clicks.empty());
    rig.scheduler.advance(0.01);
    EXPECT_EQ(rig.input.clicks, std::vector<Point>{(Point{130, 510})});
}

TEST_F(NavigationTest, CopyLineCopiesTheWholeLine) {
    rig.ocr.detailed[0] = {makeLine("the quick brown fox", Rect(100, 500, 190, 20))};
    open();
    type("brown");
    EXPECT_TRUE(c->performShortcut("c", {.command = true, .shift = true}));
    EXPECT_EQ(rig.clipboard.text, "the quick brown fox");
    EXPECT_EQ(c->statusText(), "Line copied");
    type("brow");  // typing clears the notice
    EXPECT_EQ(c->statusText(), "1 of 1 · Ctrl+↓");
}

TEST_F(NavigationTest, ReadingOrder) {
    auto l = [](const char* t, double x, double cy, double h, int screen = 0) {
        return makeLine(t, Rect(x, cy - h / 2, 50, h), screen);
    };
    EXPECT_EQ(SearchController::readingOrderText({}), "");
    // Centres 3 points apart, heights 12 and 14: one row, left to right.
    EXPECT_EQ(SearchController::readingOrderText({l("right", 300, 500, 12), l("left", 100, 503, 14)}),
              "left\nright");
    // 7 points apart: two rows, the higher first.
    EXPECT_EQ(SearchController::readingOrderText({l("lower", 100, 500, 12), l("upper", 300, 507, 14)}),
              "upper\nlower");
    // Every line of display 1 after all of display 0.
    EXPECT_EQ(SearchController::readingOrderText({l("d1", 0, 900, 12, 1), l("d0", 500, 10, 12, 0)}),
              "d0\nd1");
}

TEST_F(NavigationTest, CopyAllTextLeavesAccessibilityLinesOut) {
    open();
    c->copyAllText();
    EXPECT_EQ(rig.clipboard.text, "");
    EXPECT_EQ(c->statusText(), "Text copied");

    rig.ocr.detailed[0] = {lineAt("second", d0(), 0, 0.5), lineAt("first", d0(), 0, 0.1)};
    rig.ax.lines = {
        makeLine("first", lineAt("first", d0(), 0, 0.1)->box(), 0, TextLine::Source::accessibility)};
    c->hide();
    open();
    EXPECT_TRUE(c->performShortcut("c", {.command = true, .option = true}));
    EXPECT_EQ(rig.clipboard.text, "first\nsecond");
    EXPECT_TRUE(c->isVisible());
}

}  // namespace
}  // namespace zendrik::testing
