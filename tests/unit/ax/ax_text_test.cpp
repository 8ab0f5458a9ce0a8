/*
 * Tests how AXText reads text from a fake accessibility tree. collect() walks the focused window
 * and returns lines with boxes, while allText() finds a window by title or frame and returns plain
 * strings. SetUp builds an application with one window, and the tests add elements to it. The fake
 * logs calls, bounds requests and sleeps, so the tests check what a read costs as well as what it
 * returns. The budget for exact bounds is a static of AXText, shared by whatever reads lines.
 */
#include "screen/ax_text.h"

#include <gtest/gtest.h>

#include "screen/ax_text_accessibility.h"
#include "unit/ax/fake_ax_tree.h"

namespace zendrik {
namespace {

using testing::add;
using testing::FakeAXTree;
using testing::FakeNodePtr;
using testing::node;

// Element frames count y down from the top, line boxes up from the bottom. A frame at y 120 and 20
// high gets the box y 1000 - (120 + 20) = 860.
constexpr double kPrimaryHeight = 1000;
constexpr int kPid = 42;

class AXTextTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Static, so a value left by one test would reach the next. At 0 no exact bounds are
        // requested, and a box can only be an estimate.
        AXText::boundsCallsLeft = 0;
        tree = std::make_shared<FakeAXTree>();
        app = node("app", "AXApplication", {});
        window = node("window", "AXWindow", {100, 100, 600, 400}, AXError{}, std::string("Main"));
        app->children.push_back(window);
        app->attrs["AXFocusedWindow"] = AXElementPtr(window);
        tree->apps[kPid] = app;
    }

    std::vector<TextLinePtr> collect(double budget = 0.25, int maxElements = 4000) {
        return AXText::collect(tree, kPid, screens, kPrimaryHeight, budget, maxElements);
    }

    static std::vector<std::string> texts(const std::vector<TextLinePtr>& lines) {
        std::vector<std::string> out;
        for (const auto& l : lines) out.push_back(l->text());
        return out;
    }

    std::shared_ptr<FakeAXTree> tree;
    FakeNodePtr app, window;
    std::vector<ScreenInfo> screens{{0, {0, 0, 1000, 1000}, 1, 1}, {1, {1000, 0, 1000, 1000}, 1, 2}};
};

TEST_F(AXTextTest, WithoutPermissionNothingIsRead) {
    add(window, node("label", "AXStaticText", {110, 110, 100, 20}, std::string("Hello")));
    tree->trusted = false;
    EXPECT_TRUE(collect().empty());
    EXPECT_TRUE(AXText::allText(*tree, kPid, "Main", {100, 100, 600, 400}).empty());
    // One permission check for each of the two reads, and nothing after it.
    EXPECT_EQ(tree->calls, (std::vector<std::string>{"isTrusted", "isTrusted"}));
}

TEST_F(AXTextTest, RolesDecideWhichAttributeIsText) {
    struct Case {
        const char* role;
        const char* expected;  // nullptr: no line
    } cases[] = {
        {"AXStaticText", "value"},  {"AXTextField", "value"}, {"AXTextArea", "value"},
        {"AXComboBox", "value"},    {"AXButton", "title"},    {"AXMenuButton", "title"},
        {"AXPopUpButton", "title"}, {"AXCheckBox", "title"},  {"AXRadioButton", "title"},
        {"AXTab", "title"},         {"AXLink", "title"},      {"AXDisclosureTriangle", "title"},
        {"AXGroup", nullptr},       {"AXImage", nullptr},
    };
    for (const Case& c : cases) {
        // Builds a new tree for each row; otherwise the lines of earlier rows would still be in
        // the window. The element has both a value and a title, so the result tells which one its
        // role selects.
        SetUp();
        add(window, node("e", c.role, {110, 110, 100, 20}, std::string("value"), std::string("title")));
        auto lines = collect();
        if (c.expected)
            EXPECT_EQ(texts(lines), std::vector<std::string>{c.expected}) << c.role;
        else
            EXPECT_TRUE(lines.empty()) << c.role;
    }
}

TEST_F(AXTextTest, FocusedWindowElseMainWindow) {
    auto main = node("main", "AXWindow", {100, 100, 600, 400});
    add(main, node("m", "AXStaticText", {110, 110, 100, 20}, std::string("from main")));
    add(window, node("f", "AXStaticText", {110, 110, 100, 20}, std::string("from focused")));
    // With both attributes present the focused window wins; they are then removed one by one to
    // reach the fallback and the empty result.
    app->attrs["AXMainWindow"] = AXElementPtr(main);
    EXPECT_EQ(texts(collect()), std::vector<std::string>{"from focused"});

    app->attrs.erase("AXFocusedWindow");
    EXPECT_EQ(texts(collect()), std::vector<std::string>{"from main"});

    app->attrs.erase("AXMainWindow");
    EXPECT_TRUE(collect().empty());

    // A window without a usable frame gives nothing either.
    app->attrs["AXFocusedWindow"] = AXElementPtr(window);
    window->attrs["AXSize"] = Size{0, 400};
    EXPECT_TRUE(collect().empty());
    tree->apps.clear();
    EXPECT_TRUE(collect().empty());
}

TEST_F(AXTextTest, LineBoxIsVisiblePartInGlobalCoordinatesOnItsScreen) {
    // Sticks out of the window to the right: the box is clipped to the window.
    add(window, node("wide", "AXStaticText", {600, 120, 300, 20}, std::string("wide")));
    auto other = node("other", "AXWindow", {1200, 100, 400, 300});
    add(other, node("right", "AXStaticText", {1210, 120, 100, 20}, std::string("right")));
    auto lines = collect();
    ASSERT_EQ(lines.size(), 1u);
    // The element spans x 600 to 900 and the window ends at 700, which leaves 100 points.
    // Vertically it ends at 140, counted from the top.
    EXPECT_EQ(lines[0]->box(), (Rect{600, 1000 - 140, 100, 20}));
    EXPECT_EQ(lines[0]->screen(), 0);
    EXPECT_EQ(lines[0]->source(), TextLine::Source::accessibility);

    app->attrs["AXFocusedWindow"] = AXElementPtr(other);
    lines = collect();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]->screen(), 1);

    // Off every searched display: no line.
    screens.pop_back();
    EXPECT_TRUE(collect().empty());
}

TEST_F(AXTextTest, PrunesOutsideSubtreesAndReadsChildrenOfSizelessElements) {
    // The group starts at x 800, past the window's right edge at 700, so its whole subtree is
    // dropped. Its child would lie inside the window, yet it is not even asked for, as the call
    // count below shows.
    auto outside = add(window, node("outside", "AXGroup", {800, 100, 100, 100}));
    add(outside, node("hidden", "AXStaticText", {150, 150, 50, 20}, std::string("hidden")));
    // A missing size or position costs an element its own line but not its children. A width of 1,
    // as in "thin" below, is too little for a line too.
    auto sizeless = add(window, node("sizeless", "AXStaticText", {0, 0, 0, 0}, std::string("no box")));
    add(sizeless, node("inner", "AXStaticText", {150, 150, 50, 20}, std::string("inner")));
    auto thin = add(window, node("thin", "AXStaticText", {150, 200, 1, 20}, std::string("thin")));
    auto frameless = add(window, node("frameless", "AXGroup", {}));
    frameless->attrs.erase("AXPosition");
    add(frameless, node("deep", "AXStaticText", {150, 250, 50, 20}, std::string("deep")));
    (void)thin;

    EXPECT_EQ(texts(collect()), (std::vector<std::string>{"inner", "deep"}));
    EXPECT_EQ(tree->count("batch hidden"), 0);
}

TEST_F(AXTextTest, UnusableAnswersSkipTheElementAndItsChildren) {
    auto failing = add(window, node("failing", "AXGroup", {110, 110, 100, 100}));
    failing->brokenBatch = 1;
    add(failing, node("a", "AXStaticText", {110, 110, 50, 20}, std::string("a")));
    auto shortAnswer = add(window, node("short", "AXGroup", {110, 110, 100, 100}));
    shortAnswer->brokenBatch = 2;
    add(shortAnswer, node("b", "AXStaticText", {110, 110, 50, 20}, std::string("b")));
    auto noRole = add(window, node("norole", "AXStaticText", {110, 110, 100, 100}, std::string("x")));
    // Without a readable role the element gives no line, but the walk still goes on to its child
    // "c". Below a broken batch answer it stops, so "a" and "b" are missing.
    noRole->attrs["AXRole"] = AXError{};
    add(noRole, node("c", "AXStaticText", {110, 110, 50, 20}, std::string("c")));
    add(window, node("empty", "AXStaticText", {110, 110, 50, 20}, std::string("")));
    add(window, node("blank", "AXStaticText", {110, 110, 50, 20}, std::string(" \n\t ")));
    add(window, node("notstring", "AXStaticText", {110, 110, 50, 20}, true));

    EXPECT_EQ(texts(collect()), std::vector<std::string>{"c"});
}

TEST_F(AXTextTest, TrimmedTextKeepsItsUtf16BaseOffset) {
    // Leading "\n  \r\n" is 5 UTF-16 units (CR LF is one character but two units).
    auto field = add(window, node("field", "AXTextField", {110, 110, 300, 20},
                                  std::string("\n  \r\nh\xC3\xA9\xF0\x9F\x98\x80 word \n ")));
    field->bounds = [](AXRange) { return AXValue{Rect{120, 112, 30, 16}}; };
    AXText::boundsCallsLeft = 5;
    auto lines = collect();
    ASSERT_EQ(texts(lines), std::vector<std::string>{"h\xC3\xA9\xF0\x9F\x98\x80 word"});

    auto first = lines[0]->box(0, 1);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, (Rect{120, 1000 - 128, 30, 16}));
    lines[0]->box(4, 8);  // "word": h, é, the emoji (2 units) and a space come before it
    ASSERT_EQ(tree->boundsRequests.size(), 2u);
    EXPECT_EQ(tree->boundsRequests[0], (AXRange{5, 1}));
    // box() counts characters, the request counts UTF-16 units in the untrimmed value. Before
    // "word" come 5 trimmed units and then 1 + 1 + 2 + 1 = 5 more, so character 4 becomes unit 10.
    EXPECT_EQ(tree->boundsRequests[1], (AXRange{5 + 5, 4}));
    EXPECT_EQ(AXText::boundsCallsLeft, 3);
}

TEST_F(AXTextTest, SingleLineEstimateOnceBudgetIsSpent) {
    // The element starts 20 points left of the window, so the estimate is clipped there.
    add(window, node("short", "AXStaticText", {80, 120, 200, 20}, std::string("0123456789")));
    add(window, node("tall", "AXStaticText", {110, 200, 200, 40}, std::string("0123456789")));
    add(window, node("twolines", "AXStaticText", {110, 300, 200, 20}, std::string("01234\n56789")));
    auto lines = collect();
    ASSERT_EQ(lines.size(), 3u);

    // Ten characters share 200 points, 20 each: characters 2 to 5 start at 80 + 40 = 120 and are
    // 60 wide.
    auto est = lines[0]->box(2, 5);
    ASSERT_TRUE(est);
    EXPECT_DOUBLE_EQ(est->x, 80 + 200 * 0.2);
    EXPECT_DOUBLE_EQ(est->width, 200 * 0.3);
    EXPECT_DOUBLE_EQ(est->y, 1000 - 140);
    EXPECT_DOUBLE_EQ(est->height, 20);
    // Unclipped this would span 80 to 120; the window starts at 100, so 20 points remain.
    auto clipped = lines[0]->box(0, 2);
    ASSERT_TRUE(clipped);
    EXPECT_DOUBLE_EQ(clipped->x, 100);
    EXPECT_DOUBLE_EQ(clipped->width, 20);
    EXPECT_FALSE(lines[0]->box(0, 1));  // entirely left of the window

    // No estimate for an element 40 high or for text with a line break: the characters may be
    // spread over several lines, so an even split of the width would mislead.
    EXPECT_FALSE(lines[1]->box(2, 5));
    EXPECT_FALSE(lines[2]->box(2, 5));
    EXPECT_TRUE(tree->boundsRequests.empty());
}

TEST_F(AXTextTest, ExactBoundsMustMeetTheVisibleBox) {
    auto label = add(window, node("label", "AXStaticText", {110, 120, 200, 20}, std::string("0123456789")));
    // The lambda below holds this by reference, so assigning to it changes the next reply.
    Rect answer{150, 122, 30, 16};
    label->bounds = [&](AXRange) { return AXValue{answer}; };
    AXText::boundsCallsLeft = 80;
    auto lines = collect();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]->box(2, 5), flipY(answer, kPrimaryHeight));

    // Outside the visible box, or empty: the single-line estimate stands in.
    answer = Rect{900, 900, 30, 16};
    EXPECT_DOUBLE_EQ(lines[0]->box(3, 4)->x, 110 + 200 * 0.3);
    answer = Rect{150, 122, 0, 16};
    EXPECT_DOUBLE_EQ(lines[0]->box(4, 5)->x, 110 + 200 * 0.4);
    // Three different ranges, three calls: 80 - 3 = 77. A rejected answer uses up budget as well.
    EXPECT_EQ(AXText::boundsCallsLeft, 77);
}

TEST_F(AXTextTest, CachedRangesNeedNoCallAndNoBudget) {
    auto label = add(window, node("label", "AXTextArea", {110, 120, 200, 60}, std::string("first\nsecond")));
    int answers = 0;
    label->bounds = [&](AXRange) {
        ++answers;
        return AXValue{AXError{}};
    };
    AXText::boundsCallsLeft = 2;
    auto lines = collect();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_FALSE(lines[0]->box(0, 3));
    EXPECT_FALSE(lines[0]->box(0, 3));
    // A failed answer is remembered like a good one, so the second query for the same range costs
    // neither a call nor budget. The text has two lines, so no estimate replaces it.
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(AXText::boundsCallsLeft, 1);
}

TEST_F(AXTextTest, LongTextsAreCutToTheirVisibleRange) {
    std::string text(5000, 'a');
    text.replace(1000, 5, " seen");
    auto area = add(window, node("area", "AXTextArea", {110, 120, 400, 200}, text));
    area->bounds = [](AXRange) { return AXValue{Rect{120, 130, 10, 10}}; };
    AXText::boundsCallsLeft = 80;
    struct Case {
        AXValue range;
        std::size_t length;
        long firstRequest;
    } cases[] = {
        {AXRange{1000, 40}, 39, 1001},   // leading space trimmed
        {AXRange{-7, 10}, 10, 0},        // location before the text: starts at 0
        {AXRange{4990, 100}, 10, 4990},  // clamped to the end
        {AXError{}, 5000, 0},            // no visible range: the whole text
    };
    // The first range starts at the space before "seen", so 40 units become 39 from 1001. A start
    // of -7 moves to 0 with the length kept at 10, and 4990 plus 100 stops at 5000. The box
    // request shows where the cut text begins within the full value.
    for (const Case& c : cases) {
        area->attrs["AXVisibleCharacterRange"] = c.range;
        tree->boundsRequests.clear();
        auto lines = collect();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0]->text().size(), c.length);
        lines[0]->box(0, 1);
        ASSERT_EQ(tree->boundsRequests.size(), 1u);
        EXPECT_EQ(tree->boundsRequests[0].location, c.firstRequest);
    }
    // Below 4001 units the visible range is not asked for.
    area->attrs["AXValue"] = std::string(4000, 'b');
    collect();
    // The call log was not cleared in the loop, so these are the four requests of the cases above;
    // the last collect() added none.
    EXPECT_EQ(tree->count("get AXVisibleCharacterRange"), 4);
}

TEST_F(AXTextTest, StopsAtTheElementLimitAndTheDeadline) {
    for (int k = 0; k < 50; ++k)
        add(window,
            node("n" + std::to_string(k), "AXStaticText", {110, 110.0 + k, 100, 20}, std::to_string(k)));
    EXPECT_EQ(collect(0.25, 10).size(), 9u);  // the window is the first of the ten
    EXPECT_TRUE(collect(0.25, 0).empty());
    EXPECT_TRUE(collect(0.25, -5).empty());

    tree->callCost = 0.01;
    tree->calls.clear();
    // At 0.01 s a call, 0.25 s pays for 25 calls, and 25 - 5 leaves 20 elements read before the
    // deadline.
    collect(0.25, 4000);
    // Five calls before the walk (application, timeout, focused window, position, size).
    EXPECT_EQ(tree->count("batch"), 20);
    EXPECT_DOUBLE_EQ(tree->timeout, 0.05);
}

TEST_F(AXTextTest, ServesTheSessionPort) {
    add(window, node("label", "AXStaticText", {110, 110, 100, 20}, std::string("Hello")));
    AXTextAccessibility port(tree);
    EXPECT_TRUE(port.isTrusted());
    EXPECT_EQ(texts(port.collect(kPid, screens, kPrimaryHeight)), std::vector<std::string>{"Hello"});
    tree->calls.clear();
    EXPECT_TRUE(port.collect(0, screens, kPrimaryHeight).empty());
    // 2^40 does not fit a 32-bit process id. Like 0, it is turned away before the tree is touched,
    // so the log stays empty.
    EXPECT_TRUE(port.collect(std::int64_t(1) << 40, screens, kPrimaryHeight).empty());
    EXPECT_TRUE(tree->calls.empty());
    port.setBoundsBudget(80);
    EXPECT_EQ(AXText::boundsCallsLeft, 80);
}

class AllTextTest : public AXTextTest {
  protected:
    void SetUp() override {
        AXTextTest::SetUp();
        // Already on, so allText() has no need to switch it or wait; the tests of the switch erase
        // it first. The labels below have empty frames, since this read does not depend on boxes.
        app->attrs["AXManualAccessibility"] = true;
        second = node("second", "AXWindow", {300, 300, 500, 500}, AXError{}, std::string("Other"));
        app->children.push_back(second);
        add(window, node("w", "AXStaticText", {}, std::string("in main")));
        add(second, node("s", "AXStaticText", {}, std::string("in other")));
    }
    std::vector<std::string> allText(const std::string& title, Rect frame) {
        return AXText::allText(*tree, kPid, title, frame);
    }
    FakeNodePtr second;
};

TEST_F(AllTextTest, WindowByTitleBeforeFrame) {
    struct Case {
        const char* title;
        Rect frame;
        const char* expected;  // nullptr: no lines
    } cases[] = {
        {"Other", {100, 100, 600, 400}, "in other"},  {"", {100, 100, 600, 400}, "in main"},
        {"Missing", {302, 297, 503, 10}, "in other"},  // height not compared
        {"", {104, 100, 600, 400}, nullptr},          {"", {100, 100, 596, 400}, nullptr},
    };
    // A matching title wins even when the frame is that of the other window. With a title that is
    // empty or not found, the frame decides within a small tolerance: 302, 297 and 503 against
    // 300, 300 and 500 still match, while a difference of 4 in x or width does not.
    for (const Case& c : cases) {
        auto lines = allText(c.title, c.frame);
        if (c.expected)
            EXPECT_EQ(lines, std::vector<std::string>{c.expected}) << c.title;
        else
            EXPECT_TRUE(lines.empty()) << c.title;
    }
    EXPECT_TRUE(tree->sleeps.empty());
    EXPECT_EQ(tree->count("set"), 0);
    EXPECT_DOUBLE_EQ(tree->timeout, 0.1);
}

TEST_F(AllTextTest, SplitsTextAtLineBreaksAndTrimsPieces) {
    add(window,
        node("area", "AXTextArea", {}, std::string("\tfirst line \n   \n\xE2\x80\x83second\xC2\xA0\r\n")));
    add(window, node("button", "AXButton", {}, AXError{}, std::string(" OK ")));
    // The literal is split because a hex escape takes in all hex digits that follow: "\xA8b" would
    // be read as one escape. Both characters written this way break lines as "\n" does.
    add(window, node("sep", "AXStaticText", {},
                     std::string("a\xE2\x80\xA8"
                                 "b\xC2\x85"
                                 "c")));
    EXPECT_EQ(allText("Main", {}),
              (std::vector<std::string>{"in main", "first line", "second", "OK", "a", "b", "c"}));
}

TEST_F(AllTextTest, SwitchesManualAccessibilityOnOnlyForTheRead) {
    // With the attribute absent, allText() sets it to true, waits, reads, waits longer and reads
    // again when little was found, and finally sets it to false. The fake records the waits
    // instead of making the test sit through them.
    app->attrs.erase("AXManualAccessibility");
    auto lines = allText("Main", {});
    EXPECT_EQ(lines, std::vector<std::string>{"in main"});
    // Switched on, waited, read twice because little was found, switched back.
    EXPECT_EQ(tree->sleeps, (std::vector<double>{0.25, 0.6}));
    EXPECT_EQ(tree->count("batch window"), 2);
    EXPECT_EQ(std::get<bool>(app->attrs["AXManualAccessibility"]), false);

    // An application that refuses the switch is read once without waiting.
    app->attrs.erase("AXManualAccessibility");
    app->settable = false;
    tree->sleeps.clear();
    tree->calls.clear();
    EXPECT_EQ(allText("Main", {}), std::vector<std::string>{"in main"});
    EXPECT_TRUE(tree->sleeps.empty());
    // The one attempt that was refused; there is nothing to switch back.
    EXPECT_EQ(tree->count("set"), 1);

    // No windows: still switched back.
    app->settable = true;
    app->attrs["AXWindows"] = std::vector<AXElementPtr>{};
    tree->calls.clear();
    EXPECT_TRUE(allText("Main", {}).empty());
    // On and off again, even though there was no window to read between the two.
    EXPECT_EQ(tree->count("set"), 2);
}

TEST_F(AllTextTest, StopsAfterThreeThousandLines) {
    std::string many;
    for (int k = 0; k < 2000; ++k) many += "line\n";
    for (int k = 0; k < 3; ++k) add(window, node("big", "AXTextArea", {}, many));
    auto lines = allText("Main", {});
    // The limit is looked at between elements, not within one. After the label and the first area
    // there are 2001 lines, so the second area is read whole and brings 4001; the third is left
    // out.
    EXPECT_EQ(lines.size(), 1u + 2000 + 2000);
}

}  // namespace
}  // namespace zendrik
