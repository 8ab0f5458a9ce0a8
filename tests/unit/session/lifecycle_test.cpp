/*
 * Takes a search session through opening, typing, rescanning and closing, and reads the effects
 * from the fakes in rig. Displays and recognised lines are set up first, because opening captures
 * and reads the screens. Queued work runs when the scheduler settles or advances, so tests of a
 * state in between call activate() themselves, and may hold the captures back. The session number
 * moves on at opening and at closing, while a rescan only raises a display's generation.
 */
#include "session_fixture.h"

namespace zendrik::testing {
namespace {

TEST_F(SessionTest, ConstructionSetsUpTheBar) {
    EXPECT_EQ(rig.bar.placeholder, "Search the screen");
    EXPECT_EQ(rig.bar.target, c.get());
    EXPECT_FALSE(c->isVisible());
    // The bar lives on after this, so the destructor has to clear the target or the bar would be
    // left pointing at a destroyed object.
    c.reset();
    EXPECT_EQ(rig.bar.target, nullptr);
}

TEST_F(SessionTest, OpeningPlacesPanelAndOverlaysAndStartsEverything) {
    rig.displays.list = {display(0, 0, 1000, 800), display(1000, 0, 1200, 900)};
    rig.displays.pointer = {1500, 400};
    // Held captures stay unanswered even after settling, which is why the status at the end still
    // reads as scanning.
    rig.capture.hold = true;
    c->activate();
    rig.scheduler.settle();

    EXPECT_TRUE(c->isVisible());
    EXPECT_EQ(c->sessionID(), 1);
    EXPECT_EQ(c->fadeToken(), 1);
    ASSERT_EQ(c->screens().size(), 2u);
    EXPECT_EQ(c->screens()[1].frame, Rect(1000, 0, 1200, 900));
    // Centred on the display under the pointer, 12 points under the top of its work area (870).
    EXPECT_EQ(panel().rect, Rect(1600 - 270, 870 - 52 - 12, 540, 52));
    EXPECT_EQ(panel().frames.back().second, 0);
    // With y growing upwards, the top is the panel's y plus its height: 806 + 52 = 858, the same
    // as 870 - 12.
    EXPECT_EQ(c->panelTop(), 858);
    EXPECT_EQ(panel().target, c.get());
    EXPECT_EQ(panel().fades.back().target, 1);
    EXPECT_DOUBLE_EQ(panel().fades.back().seconds, 0.15);
    EXPECT_EQ(rig.bar.selectAlls, 1);
    EXPECT_EQ(rig.apps.selfActivations, 1);
    ASSERT_EQ(rig.views.overlays.size(), 2u);
    EXPECT_TRUE(overlay(0).onScreen && overlay(1).onScreen);
    EXPECT_EQ(rig.capture.held.size(), 2u);
    EXPECT_TRUE(rig.system.monitoring);
    ASSERT_EQ(rig.watchers.made.size(), 2u);
    EXPECT_TRUE(rig.watchers.made[0]->started && rig.watchers.made[1]->started);
    // The app in front at opening is kept, so that closing can return to it.
    EXPECT_EQ(c->previousApp()->pid, 4242);
    EXPECT_EQ(c->statusText(), "Scanning…");
    ASSERT_TRUE(rig.bar.frames);
}

TEST_F(SessionTest, OnlyTheDisplayUnderThePointerWithAllScreensOff) {
    rig.settings.setAllScreens(false);
    rig.displays.list = {display(0, 0, 1000, 800), display(1000, 0, 1200, 900)};
    rig.displays.pointer = {1500, 400};
    open();
    ASSERT_EQ(c->screens().size(), 1u);
    // The index counts the displays of the session, not the connected ones: the second display is
    // number 0 when it is the only one searched.
    EXPECT_EQ(c->screens()[0].index, 0);
    EXPECT_EQ(c->screens()[0].frame, Rect(1000, 0, 1200, 900));
    EXPECT_EQ(rig.views.overlays.size(), 1u);
    EXPECT_EQ(rig.capture.captures, 1);
}

TEST_F(SessionTest, NoDisplayMeansNoSession) {
    rig.displays.list.clear();
    open();
    EXPECT_FALSE(c->isVisible());
    // Opening gives up before it takes a session number or creates a panel.
    EXPECT_EQ(c->sessionID(), 0);
    EXPECT_TRUE(rig.views.panels.empty());
}

TEST_F(SessionTest, SecondActivateRescansWithoutNewSession) {
    rig.ocr.detailed[0] = {makeLine("hello world", Rect(100, 500, 110, 20))};
    open();
    type("hello");
    ASSERT_EQ(c->matchCount(), 1);
    c->activate();
    EXPECT_EQ(c->sessionID(), 1);
    EXPECT_EQ(c->generation(0), 2);
    EXPECT_EQ(rig.bar.field, "hello");
    // The new scan has not run yet: the lines of the previous one stay searchable until it
    // delivers, so the result does not flicker to nothing.
    EXPECT_EQ(c->matchCount(), 1);
    EXPECT_EQ(panel().keyOrders, 2);
    rig.scheduler.settle();
    EXPECT_EQ(rig.capture.captures, 2);
    EXPECT_EQ(c->matchCount(), 1);
}

TEST_F(SessionTest, ClosingStopsTheSessionAndReturnsToThePreviousApp) {
    open();
    // The blanks around the query must be gone from the remembered search checked below.
    type("  Query ");
    auto watcher = rig.watchers.made.at(0);
    c->hide();
    EXPECT_FALSE(c->isVisible());
    // The number moves on at closing as well, so 1 no longer names the current session.
    EXPECT_EQ(c->sessionID(), 2);
    EXPECT_EQ(c->fadeToken(), 2);
    EXPECT_TRUE(watcher->stopped);
    EXPECT_FALSE(rig.system.monitoring);
    EXPECT_EQ(panel().target, nullptr);
    ASSERT_EQ(rig.apps.activated.size(), 1u);
    EXPECT_EQ(rig.apps.activated[0].pid, 4242);
    EXPECT_EQ(rig.settings.recentSearches(), std::vector<std::string>{"Query"});
    // The fades end: windows leave the screen.
    panel().finishFades();
    overlay(0).finishFades();
    EXPECT_FALSE(panel().onScreen);
    EXPECT_FALSE(overlay(0).onScreen);
    c->hide();  // nothing more
    EXPECT_EQ(c->sessionID(), 2);
}

// What waits for the search to close (the update offer) is told once per opening and closing.
TEST_F(SessionTest, TheObserverHearsEveryOpeningAndClosing) {
    std::vector<bool> heard;
    c->setSessionObserver([&](bool open) { heard.push_back(open); });
    open();
    c->activate();  // brought forward again: still the same session
    c->hide();
    c->hide();
    open();
    // Losing the keyboard counts as a closing, just as hide() does.
    c->panelDidResignKey();
    rig.displays.list.clear();
    open();  // no display: no session
    EXPECT_EQ(heard, (std::vector<bool>{true, false, true, false}));
}

// A click on another window takes the keyboard from the bar: the session ends, the query is
// remembered, and the clicked window keeps the focus.
TEST_F(SessionTest, LosingTheKeyboardLeavesTheFocusWithTheNewWindow) {
    open();
    type("Query");
    c->panelDidResignKey();
    EXPECT_FALSE(c->isVisible());
    EXPECT_TRUE(rig.apps.activated.empty());
    EXPECT_EQ(rig.settings.recentSearches(), std::vector<std::string>{"Query"});
}

TEST_F(SessionTest, OwnAppIsNotReactivated) {
    // The program itself was in front, so there is no other app to go back to when the search
    // closes.
    rig.apps.front = RunningApp{rig.apps.own, "zendrik"};
    open();
    c->hide();
    EXPECT_TRUE(rig.apps.activated.empty());
}

TEST_F(SessionTest, OpeningDuringFadeOutKeepsTheWindows) {
    open();
    type("abc");
    c->hide();
    c->activate();  // before the fades of the close ended
    rig.scheduler.settle();
    // The end of the closing fade is reported after the reopening. If it were still acted on, it
    // would take the reopened windows off the screen.
    panel().finishFades();
    overlay(0).finishFades();
    EXPECT_TRUE(panel().onScreen);
    EXPECT_TRUE(overlay(0).onScreen);
    EXPECT_EQ(rig.views.overlays.size(), 1u);  // the spare was reused
    EXPECT_EQ(rig.bar.field, "abc");           // the previous query, selected
    EXPECT_EQ(rig.bar.selectAlls, 2);
}

TEST_F(SessionTest, SpareOverlaysAreReusedOnlyForTheSameFrame) {
    rig.displays.list = {display(0, 0, 1000, 800), display(1000, 0, 1200, 900)};
    open();
    c->hide();
    // The first frame is unchanged and gets its overlay back. The second has grown, so its spare
    // does not fit and a new overlay is made: 2 + 1 = 3 ever created.
    rig.displays.list = {display(0, 0, 1000, 800), display(1000, 0, 1920, 1080)};
    open();
    ASSERT_EQ(rig.views.overlays.size(), 3u);
    EXPECT_EQ(rig.views.overlays[2]->screenFrame(), Rect(1000, 0, 1920, 1080));
    EXPECT_EQ(rig.views.dropped, std::vector<Rect>{Rect(1000, 0, 1200, 900)});  // the left-over spare
    EXPECT_TRUE(overlay(0).onScreen);
}

TEST_F(SessionTest, StatusLineInOrderOfPrecedence) {
    rig.capture.hold = true;
    c->activate();
    rig.scheduler.settle();
    EXPECT_EQ(c->statusText(), "Scanning…");
    // Can be set this late because nothing is recognised until the held capture is released.
    rig.ocr.detailed[0] = {makeLine("one", Rect(10, 900, 30, 20)), makeLine("two", Rect(10, 800, 30, 20))};
    rig.capture.release();
    rig.scheduler.settle();
    EXPECT_EQ(c->statusText(), "2 lines");
    // A query of blanks alone counts as no query, so the line count stays.
    type("   ");
    EXPECT_EQ(c->statusText(), "2 lines");
    type("one");
    EXPECT_EQ(c->statusText(), "1 of 1 · Ctrl+↓");  // last match, scrolling on with access
    rig.settings.setScrollToContinue(false);
    rig.scheduler.settle();
    // The hint for scrolling on depends on the setting, so it is gone once the status is computed
    // again.
    c->refresh();
    EXPECT_EQ(c->statusText(), "1 of 1");
    type("zzz");
    EXPECT_EQ(c->statusText(), "No matches");
    c->copyAllText();
    rig.scheduler.settle();
    EXPECT_EQ(c->statusText(), "Text copied");  // the notice wins
    EXPECT_FALSE(rig.bar.statusIsButton);
}

TEST_F(SessionTest, FuzzyCurrentMatchIsMarked) {
    rig.ocr.detailed[0] = {makeLine("helo there", Rect(10, 900, 100, 20))};
    open();
    type("hello");
    ASSERT_EQ(c->matchCount(), 1);
    EXPECT_TRUE(c->matches()[0].fuzzy);
    // rfind from position 0 can only match at the very start, so this checks the beginning and
    // leaves open what follows, such as the scroll hint. The missing letter in "helo" makes the
    // match a fuzzy one.
    EXPECT_EQ(c->statusText().rfind("≈ 1 of 1", 0), 0u) << c->statusText();
}

// One arrangement of two displays, with a match on one of them. The name becomes part of the
// test's name, so it may hold only letters, digits and underscores.
struct HintCase {
    const char* name;
    Rect second;       // frame of display 1
    Rect match;        // box of the match
    std::string hint;  // expected status
};

class DisplayHintTest : public SessionTest, public ::testing::WithParamInterface<HintCase> {};

TEST_P(DisplayHintTest, ArrowPointsTowardsTheMatch) {
    const HintCase& k = GetParam();
    // Without this the status could end in the scroll hint and would not equal the expected text.
    rig.settings.setScrollToContinue(false);
    rig.displays.list = {display(0, 0, 1000, 1000), Display{k.second, k.second, 1, 2}};
    // Puts the bar on the display at the origin; a match on that display gets no arrow.
    rig.displays.pointer = {500, 500};
    // Displays are numbered from the left: a display left of the main one is display 0.
    bool onSecond = k.second.contains(Point{k.match.midX(), k.match.midY()});
    // For "left" the second display starts at -1000 and becomes 0, which the status shows as
    // Display 1. For "below" its x is 0, so it keeps index 1, shown as Display 2.
    int secondIndex = k.second.x < 0 ? 0 : 1;
    // The recognised line has to be filed under the display that holds its centre. In the "same"
    // case the centre (330, 310) lies outside the second display, so the line goes to 1 - 1 = 0.
    int screen = onSecond ? secondIndex : 1 - secondIndex;
    rig.ocr.detailed[screen] = {makeLine("needle", k.match, screen)};
    open();
    type("needle");
    EXPECT_EQ(c->statusText(), k.hint);
}

// y grows upwards, so the display at y = -1000 is the one below.
INSTANTIATE_TEST_SUITE_P(
    Hints, DisplayHintTest,
    ::testing::Values(
        HintCase{"right", Rect(1000, 0, 1000, 1000), Rect(1400, 500, 60, 20), "1 of 1 · → Display 2"},
        HintCase{"left", Rect(-1000, 0, 1000, 1000), Rect(-600, 900, 60, 20), "1 of 1 · ← Display 1"},
        HintCase{"below", Rect(0, -1000, 1000, 1000), Rect(400, -300, 60, 20), "1 of 1 · ↓ Display 2"},
        HintCase{"same", Rect(1000, 0, 1000, 1000), Rect(300, 300, 60, 20), "1 of 1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionTest, CaptureRefusedOffersTheButtonAndFailureDoesNot) {
    rig.capture.scripted[0] = CaptureResult::refused("not allowed");
    open();
    EXPECT_EQ(c->statusText(), "Allow Screen Recording");
    EXPECT_TRUE(rig.bar.statusIsButton);
    EXPECT_EQ(rig.bar.status, "Allow Screen Recording…");
    EXPECT_EQ(rig.capture.permissionRequests, 1);
    // A refused capture must also end the scan of its display, or the session would count as
    // scanning for good.
    EXPECT_TRUE(c->scanning().empty());
    // As a button the status closes the search and opens the screen recording settings.
    c->statusClicked();
    EXPECT_FALSE(c->isVisible());
    EXPECT_EQ(rig.system.screenRecordingOpened, 1);

    rig.capture.scripted[0] = CaptureResult::failed("server went away");
    open();
    EXPECT_EQ(c->statusText(), "Scan failed");
    EXPECT_FALSE(rig.bar.statusIsButton);
    // Still 1 from the refusal above: a plain failure does not ask for permission while it is
    // granted.
    EXPECT_EQ(rig.capture.permissionRequests, 1);
    c->statusClicked();  // no action: only closes
    EXPECT_FALSE(c->isVisible());
    EXPECT_EQ(rig.system.screenRecordingOpened, 1);
}

TEST_F(SessionTest, FailingCaptureWithoutPermissionAsksForIt) {
    rig.capture.scripted[0] = CaptureResult::failed("empty");
    // The capture reports only a failure, but with the permission missing it is handled like a
    // refusal.
    rig.capture.permitted = false;
    open();
    EXPECT_EQ(c->statusText(), "Allow Screen Recording");
    EXPECT_EQ(rig.capture.permissionRequests, 1);
}

TEST_F(SessionTest, BarLayoutFrames) {
    // Text sizes are rounded up to whole points, 80.2 × 15.5 to 81 × 16 and 23.4 to 24, so that
    // nothing is cut off. The status starts at 540 - 18 - 81 = 441, and the field gets the 373
    // points left between icon and status.
    BarFrames f = layoutBarFrames(Size{540, 52}, Size{80.2, 15.5}, 23.4);
    EXPECT_EQ(f.icon, Rect(9, 12, 40, 28));
    EXPECT_EQ(f.status, Rect(540 - 18 - 81, 26 - 8, 81, 16));
    EXPECT_EQ(f.field, Rect(54, 26 - 12, 540 - 54 - 14 - 81 - 18, 24));
    // A long status is capped at 55 % of the width, and the field keeps at least 120 points.
    f = layoutBarFrames(Size{200, 152}, Size{500, 16}, 24);
    // 55 % of 200 is 110. That would leave the field 200 - 54 - 14 - 110 - 18 = 4 points, hence
    // its minimum.
    EXPECT_DOUBLE_EQ(f.status.width, 110);
    EXPECT_EQ(f.field.width, 120);
    // In a panel 152 high the row stays in the top 52 points: its centre is 152 - 26 = 126.
    EXPECT_EQ(f.icon.y, 126 - 14);
}

TEST_F(SessionTest, KeyCommands) {
    open();
    // Option-Return without matches: handled, session stays open.
    EXPECT_TRUE(c->doCommand(FieldCommand::insertNewline, {.option = true}));
    EXPECT_TRUE(c->isVisible());
    EXPECT_TRUE(rig.input.moves.empty());
    // The return value says whether the key was used up; false leaves it to the text field.
    EXPECT_FALSE(c->doCommand(FieldCommand::other, {}));
    EXPECT_FALSE(c->performShortcut("z", {}));  // without the command modifier
    // Undo, redo and select all are passed on to the panel as standard actions, in the order
    // checked below.
    EXPECT_TRUE(c->performShortcut("z", {.command = true}));
    EXPECT_TRUE(c->performShortcut("z", {.command = true, .shift = true}));
    EXPECT_TRUE(c->performShortcut("a", {.command = true}));
    EXPECT_EQ(panel().actions, (std::vector<StandardAction>{StandardAction::undo, StandardAction::redo,
                                                            StandardAction::selectAll}));
    EXPECT_FALSE(c->performShortcut("q", {.command = true}));
    EXPECT_TRUE(c->performShortcut("r", {.command = true}));
    // Command-R rescans within the same session: the first scan was generation 1.
    EXPECT_EQ(c->generation(0), 2);
    EXPECT_TRUE(c->performShortcut(",", {.command = true}));
    EXPECT_FALSE(c->isVisible());
    EXPECT_EQ(rig.system.settingsOpened, 1);
    open();
    EXPECT_TRUE(c->doCommand(FieldCommand::cancelOperation, {}));
    EXPECT_FALSE(c->isVisible());
    open();
    c->panelDidResignKey();
    EXPECT_FALSE(c->isVisible());
}

TEST_F(SessionTest, OptionReturnMovesThePointerToTheCurrentMatch) {
    rig.ocr.detailed[0] = {makeLine("abcdef", Rect(100, 500, 60, 20))};
    open();
    type("abcdef");
    // Option-Return can also arrive as this command and has to act the same as insertNewline with
    // the option key.
    EXPECT_TRUE(c->doCommand(FieldCommand::insertNewlineIgnoringFieldEditor, {.option = true}));
    EXPECT_FALSE(c->isVisible());
    ASSERT_EQ(rig.input.moves.size(), 1u);
    // The centre of the match: 100 + 60 / 2 across and 500 + 20 / 2 up.
    EXPECT_EQ(rig.input.moves[0], (Point{130, 510}));
    // Gives a delayed click time to happen, so that the empty list means none was planned.
    rig.scheduler.advance(1);
    EXPECT_TRUE(rig.input.clicks.empty());
}

TEST_F(SessionTest, SettingsChangesRecomputeOnlyForNewMatchOptions) {
    rig.ocr.detailed[0] = {makeLine("Cat cat", Rect(100, 500, 70, 20))};
    open();
    type("cat");
    EXPECT_EQ(c->matchCount(), 2);
    // Taken as a baseline: this number shows whether a settings change made the session search
    // again.
    int chrome = c->chromeGeneration();
    rig.settings.setLiveUpdate(false);  // not a match option
    rig.scheduler.settle();
    EXPECT_EQ(c->chromeGeneration(), chrome);
    rig.settings.setCaseSensitive(true);
    rig.scheduler.settle();
    // "Cat" no longer matches "cat", which leaves the second word.
    EXPECT_EQ(c->matchCount(), 1);
    EXPECT_TRUE(c->appliedOptions().caseSensitive);
    EXPECT_EQ(c->chromeGeneration(), chrome + 1);
    EXPECT_EQ(rig.bar.indicator, (std::pair<bool, bool>{false, true}));
}

TEST_F(SessionTest, BrowserTabsAskedOnceAfterFastTyping) {
    rig.browser.result.tabs = {BrowserTab{.tabId = 7, .title = "Docs"}};
    open();
    rig.bar.field = "d";
    c->textDidChange();
    // Half of the waiting time. The next keystroke starts the wait anew, so after 0.1 seconds in
    // all nothing has been sent; the request goes out at 0.15 with the last text, trimmed to "do".
    rig.scheduler.advance(0.05);
    rig.bar.field = " do ";
    c->textDidChange();
    rig.scheduler.advance(0.05);
    rig.scheduler.settle();
    EXPECT_TRUE(rig.browser.queries.empty());
    rig.scheduler.advance(0.05);
    rig.scheduler.settle();
    EXPECT_EQ(rig.browser.queries, std::vector<std::string>{"do"});
    ASSERT_EQ(c->chromeTabs().size(), 1u);
    EXPECT_TRUE(c->chromeConnected());

    // A result that arrives after the session closed is dropped.
    rig.bar.field = "docs";
    c->textDidChange();
    // A second tab in the late answer makes it visible if that answer were accepted: there would
    // be two tabs instead of one.
    rig.browser.result.tabs.push_back(BrowserTab{.tabId = 8});
    rig.scheduler.advance(0.1);  // request sent, result posted back
    // Runs the request but not the main queue, so the answer is still waiting there when the
    // session closes.
    rig.scheduler.runBackground();
    c->hide();
    rig.scheduler.settle();
    // Proves that the second request really was sent, and that its answer was dropped rather than
    // never asked for.
    EXPECT_EQ(rig.browser.queries.size(), 2u);
    EXPECT_EQ(c->chromeTabs().size(), 1u);
    EXPECT_EQ(c->chromeTabs()[0].tabId, 7);

    rig.settings.setSearchChromeTabs(false);
    // With the setting off, a search must also clear the tabs left from before, not just skip the
    // request.
    c->searchChrome();
    EXPECT_TRUE(c->chromeTabs().empty());
}

}  // namespace
}  // namespace zendrik::testing
