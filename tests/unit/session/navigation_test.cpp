#include "session/scroll_shift.h"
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

// What the display shows of a long document scrolled down by `offset` pixels: rows of text-like
// blocks, each row of the document its own.
ImagePtr documentAt(int width, int height, int offset) {
    auto image = std::make_shared<Image>(width, height);
    for (int y = 0; y < height; ++y) {
        const unsigned docRow = static_cast<unsigned>(y + offset);
        std::uint8_t* row = image->row(y);
        for (int x = 0; x < width; ++x) {
            const unsigned block = static_cast<unsigned>(x * 16 / width);
            std::uint32_t h = (docRow / 3) * 0x9E3779B1u ^ block * 0x85EBCA77u;
            h ^= h >> 15;
            h *= 0x2C1B3C6Du;
            h ^= h >> 12;
            const unsigned v = h % 180u + 40u;
            row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = static_cast<std::uint8_t>(v);
            row[4 * x + 3] = 255;
        }
    }
    return image;
}

// A document under the display that a wheel click moves by `pixelsPerClick` (0: it never moves).
struct Document {
    SessionRig& rig;
    int pixelsPerClick = 40;
    int offset = 2000;
    void show() { rig.capture.scripted[0] = CaptureResult::of(documentAt(1000, 1000, offset)); }
    void install() {
        show();
        rig.input.onWheel = [this](const FakeInput::Wheel& w) {
            offset -= w.clicks * pixelsPerClick;
            show();
        };
    }
};

TEST(ScrollShift, HowFarTheContentUnderTheWindowMoved) {
    const ImagePtr before = documentAt(400, 300, 100);
    const Rect all(0, 0, 400, 300);
    for (int moved : {37, -25, 5, 200})
        EXPECT_EQ(verticalShift(*before, *documentAt(400, 300, 100 + moved), all, 270), moved);
    EXPECT_EQ(verticalShift(*before, *before, all, 270), 0);
    // A title bar and a status line that stay put do not hold the rest back.
    auto framed = [](ImagePtr doc) {
        auto image = std::make_shared<Image>(*doc);
        const ImagePtr bar = documentAt(400, 300, 9000);
        for (int y : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 290, 291, 292, 293, 294, 295})
            std::copy(bar->row(y), bar->row(y) + 4 * 400, image->row(y));
        return ImagePtr(image);
    };
    EXPECT_EQ(verticalShift(*framed(before), *framed(documentAt(400, 300, 160)), all, 270), 60);
    // Only the window's part counts; a flat window says nothing.
    EXPECT_EQ(verticalShift(*before, *documentAt(400, 300, 130), Rect(50, 40, 300, 200), 180), 30);
    auto white = std::make_shared<Image>(400, 300);
    std::fill(white->bytes.begin(), white->bytes.end(), 255);
    EXPECT_EQ(verticalShift(*white, *white, all, 270), 0);
}

// Lets virtual time pass with the background work done as it comes.
void pass(FakeScheduler& s, double seconds) {
    for (double t = 0; t < seconds - 1e-9; t += 0.01) {
        s.advance(0.01);
        s.settle();
    }
}

// Ctrl+Down: one click, a look at how far the content moved, then the clicks that make up 60 % of
// the display's height; the whole display is rescanned and the first match brought in is current.
TEST_F(NavigationTest, PagingMeasuresOneClickThenScrollsThePage) {
    threeRows();
    Document doc{rig};
    doc.install();
    open();
    type("word");
    c->scrollOn(1);
    EXPECT_EQ(c->statusText(), "Scrolling…");
    // The display's boxes are gone and stay gone until its rescan delivers.
    EXPECT_TRUE(overlay(0).last().boxes.empty() && overlay(0).last().current.empty());
    rig.scheduler.settle();
    ASSERT_EQ(rig.input.wheels.size(), 1u);
    EXPECT_EQ(rig.input.wheels[0], (FakeInput::Wheel{{120, 900}, -1}));  // at the current match's centre
    c->refresh();
    EXPECT_TRUE(overlay(0).last().current.empty());
    // Two looks that agree: 40 px a click, so 14 more make 600 px.
    pass(rig.scheduler, 0.2);
    ASSERT_EQ(rig.input.wheels.size(), 2u);
    EXPECT_EQ(rig.input.wheels[1], (FakeInput::Wheel{{120, 900}, -14}));
    EXPECT_EQ(doc.offset, 2600);
    EXPECT_FALSE(c->pageScrolling());
    const int captures = rig.capture.captures;
    rig.scheduler.advance(0.1);
    EXPECT_EQ(rig.capture.captures, captures) << "the rescan waits 0.35 s for the content to settle";
    pass(rig.scheduler, 0.3);
    EXPECT_EQ(rig.capture.captures, captures + 1);  // the full rescan
    EXPECT_EQ(rig.ocr.quickCalls, 2);
    EXPECT_EQ(c->current(), 1);  // the one at 45 %
    EXPECT_FALSE(c->notice());
    EXPECT_FALSE(overlay(0).last().current.empty());

    // Ctrl+Up.
    c->scrollOn(-1);
    pass(rig.scheduler, 0.2);
    EXPECT_EQ(rig.input.wheels.back().clicks, 14);
    EXPECT_EQ(doc.offset, 2000);
    pass(rig.scheduler, 0.35);
    EXPECT_EQ(c->current(), 1);  // the last one at or above 70 %

    rig.ocr.detailed[0] = {lineAt("word top", d0(), 0, 0.05)};
    c->scrollOn(1);
    pass(rig.scheduler, 0.6);
    EXPECT_EQ(c->statusText(), "No more matches");
}

// A kind of window measured once gets its page in one go the next time; a window of another kind is
// measured again.
TEST_F(NavigationTest, TheStepOfAWindowClassIsRemembered) {
    Document doc{rig, 85};
    doc.install();
    rig.windows.list = {WindowInfo{7, Rect(0, 0, 1000, 1000), 4242}};
    rig.windows.classes[7] = "XTerm";
    open();
    c->scrollOn(1);
    pass(rig.scheduler, 0.6);
    EXPECT_EQ(c->wheelStep("XTerm"), 85.0);
    // 600 px at 85 a click: 1 measured, then round(515 / 85) = 6.
    EXPECT_EQ(rig.input.wheels.back().clicks, -6);
    rig.input.wheels.clear();
    c->scrollOn(1);
    rig.scheduler.settle();
    ASSERT_EQ(rig.input.wheels.size(), 1u);
    EXPECT_EQ(rig.input.wheels[0].clicks, -7);  // round(600 / 85)

    rig.windows.classes[7] = "Gedit";
    rig.input.wheels.clear();
    c->scrollOn(1);
    pass(rig.scheduler, 0.6);
    EXPECT_EQ(rig.input.wheels.front().clicks, -1);
}

// A pager in a terminal ignores the wheel: the bar says so, the highlights come back, nothing is
// rescanned and no match is chosen as if a page had passed.
TEST_F(NavigationTest, AWindowThatDoesNotScrollSaysSo) {
    threeRows();
    Document doc{rig, 0};
    doc.install();
    open();
    type("word");
    c->step(1);
    const int current = c->current();
    const int scans = c->stats().scans;
    c->scrollOn(1);
    pass(rig.scheduler, 2);
    EXPECT_EQ(rig.input.wheels.size(), 1u) << "only the measuring click";
    EXPECT_EQ(c->statusText(), "Nothing scrolled here");
    EXPECT_EQ(c->stats().scans, scans);
    EXPECT_EQ(c->current(), current);
    EXPECT_FALSE(overlay(0).last().boxes.empty());
    EXPECT_FALSE(c->pageScrolling());
}

// Scrolling and clicking are synthetic input, which needs no accessibility here; only the setting
// turns paging off.
TEST_F(NavigationTest, PagingNeedsNoAccessibilityOnlyTheSetting) {
    rig.ax.trusted = false;
    Document doc{rig};
    doc.install();
    open();
    c->scrollOn(1);
    pass(rig.scheduler, 0.6);
    EXPECT_EQ(rig.input.wheels.size(), 2u);
    EXPECT_NE(c->statusText(), "Allow Accessibility to scroll");

    rig.settings.setScrollToContinue(false);
    open();
    rig.input.wheels.clear();
    c->scrollOn(1);
    rig.scheduler.settle();
    EXPECT_TRUE(rig.input.wheels.empty());
    EXPECT_FALSE(c->notice());
}

TEST_F(NavigationTest, PagingWithoutMatchScrollsTheDisplayUnderThePointer) {
    rig.displays.list = {display(0, 0, 1000, 1000), display(1000, 0, 800, 600)};
    open();
    rig.displays.pointer = {1200, 100};
    c->scrollOn(1);
    rig.scheduler.settle();
    ASSERT_EQ(rig.input.wheels.size(), 1u);
    EXPECT_EQ(rig.input.wheels[0].at, (Point{1400, 300}));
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

TEST_F(NavigationTest, CommandReturnClicksWithoutAccessibility) {
    rig.ocr.detailed[0] = {makeLine("target", Rect(100, 500, 60, 20))};
    rig.ax.trusted = false;
    open();
    type("target");
    EXPECT_TRUE(c->performShortcut("\r", {.command = true}));
    EXPECT_FALSE(c->isVisible());
    EXPECT_EQ(rig.input.moves, std::vector<Point>{(Point{130, 510})});
    rig.scheduler.advance(0.14);
    rig.scheduler.settle();
    EXPECT_TRUE(rig.input.clicks.empty());
    rig.scheduler.advance(0.01);
    rig.scheduler.settle();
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

    // Many lines that chain "same row" across the whole display (each 4 points above the last,
    // height 10): the order is not a strict weak ordering, and the sort still ends with every line.
    std::vector<TextLinePtr> chain;
    for (int i = 0; i < 300; ++i) chain.push_back(l("x", 1000 - 3.0 * i, 100 + 4.0 * i, 10));
    const std::string all = SearchController::readingOrderText(chain);
    EXPECT_EQ(std::count(all.begin(), all.end(), 'x'), 300);
}

// Two windows side by side: each window's lines together, the windows in reading order of their
// top-left corners (the right one's corner is a little higher: still one row), the lines on no
// window first.
TEST_F(NavigationTest, ReadingOrderGroupsTheLinesByWindow) {
    auto l = [](const char* t, double x, double cy) { return makeLine(t, Rect(x, cy - 6, 80, 12), 0); };
    const std::vector<WindowInfo> windows{WindowInfo{1, Rect(0, 100, 480, 800), 10},
                                          WindowInfo{2, Rect(500, 100, 480, 805), 11},
                                          // in front of the right window's lower half
                                          WindowInfo{3, Rect(600, 100, 300, 300), 12}};
    const std::vector<TextLinePtr> lines{l("left 1", 10, 880),   l("right 1", 510, 880), l("left 2", 10, 860),
                                         l("right 2", 510, 860), l("popup", 620, 300),   l("icon", 10, 950)};
    EXPECT_EQ(SearchController::readingOrderText(lines, windows),
              "icon\nleft 1\nleft 2\nright 1\nright 2\npopup");
    // Without windows: the display's reading order, which interleaves them.
    EXPECT_EQ(SearchController::readingOrderText(lines), "icon\nleft 1\nright 1\nleft 2\nright 2\npopup");
}

TEST_F(NavigationTest, CopyAllTextLeavesAccessibilityLinesOut) {
    open();
    c->copyAllText();
    rig.scheduler.settle();
    EXPECT_EQ(rig.clipboard.text, "");
    EXPECT_EQ(c->statusText(), "Text copied");

    rig.ocr.detailed[0] = {lineAt("second", d0(), 0, 0.5), lineAt("first", d0(), 0, 0.1)};
    rig.ax.lines = {
        makeLine("first", lineAt("first", d0(), 0, 0.1)->box(), 0, TextLine::Source::accessibility)};
    c->hide();
    open();
    EXPECT_TRUE(c->performShortcut("c", {.command = true, .option = true}));
    rig.scheduler.settle();
    EXPECT_EQ(rig.clipboard.text, "first\nsecond");
    EXPECT_TRUE(c->isVisible());
}

}  // namespace
}  // namespace zendrik::testing
