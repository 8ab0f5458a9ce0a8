/*
 * Drives a search session through fakes and checks the list under the bar: its rows, selection,
 * footer, scopes and scrolling, and what Return, Ctrl with a digit or a click does to an entry. A
 * test changes the rig, opens the session, types or presses a key, and then reads what the
 * controller handed to the fake views. Queued work runs only when the scheduler settles, and
 * delayed work only when its clock is advanced, so the order of those calls decides what a test
 * sees. The last test needs no session and checks which window is raised for an earlier reading.
 */
#include "fakes/otherwindows/fake_windows.h"
#include "session/style.h"
#include "session_fixture.h"

namespace zendrik::testing {
namespace {

// Only the id and title differ between tabs. The socket is a fixed value, so a test can check that
// it comes back unchanged when the tab is opened.
BrowserTab tab(int id, std::string title) {
    BrowserTab t;
    t.tabId = id;
    t.title = std::move(title);
    t.count = 2;
    t.snippet = "the quarterly report";
    t.socket = "/run/bridge.sock";
    return t;
}

// A session over one display showing three lines with "alpha", a terminal in front of a covered
// editor whose picture reads "quokka sighting", and a browser bridge that answers with no tabs.
class ResultListSession : public OtherWindowsSessionTest {
  protected:
    // Runs before the test body, so settings, tabs and screen lines that a test adds reach a
    // controller that already exists; they have to be in place before the step that reads them,
    // such as open() or a search.
    void SetUp() override {
        SessionPorts ports = showAlphaOverCoveredEditor();
        c = std::make_unique<SearchController>(ports, rig.settings);
    }
    // Settling after the command lets the work it queued finish, so the next line can check the
    // outcome. The clock doesn't move, so anything waiting on a delay stays pending.
    bool key(FieldCommand command, KeyModifiers mods = {}) {
        bool handled = c->doCommand(command, mods);
        rig.scheduler.settle();
        return handled;
    }
    // Types and waits for the browser tabs, which are asked 0.08 s after the last keystroke.
    void typeAndWait(const std::string& text) {
        // Settling alone would not start the tab search; moving the clock by 0.1 s passes the 0.08
        // s delay, and the second settle delivers the answer.
        type(text);
        rig.scheduler.advance(0.1);
        rig.scheduler.settle();
    }
    std::vector<std::string> rows() const { return rig.results.titles(); }
    // Refers into the content now on show, so read it before a key or query replaces the list. An
    // index past the end throws and fails the test.
    const ResultRow& row(std::size_t i) const { return rig.results.content->rows.at(i); }
};

TEST_F(ResultListSession, TheAreaGrowsWithTheListAndShrinksWithoutIt) {
    open();
    // With no query and no recent searches there is no area, and the panel is just the 52-high bar
    // row.
    EXPECT_EQ(panel().rect.height, 52);
    type("alpha");
    EXPECT_EQ(rows(), (std::vector<std::string>{"alpha one", "alpha two", "alpha three"}));
    // Owners of the matches come from the window list: the terminal holds them all.
    EXPECT_EQ(row(0).snippet, "Terminal");
    const AreaLayout& area = rig.results.content->layout;
    EXPECT_EQ(panel().rect.height, 52 + area.height);
    EXPECT_EQ(panel().rect.maxY(), c->panelTop());  // the bar row stays where it is
    EXPECT_EQ(rig.bar.footerFrame, area.footer);
    EXPECT_EQ(rig.bar.footer, footerHints(FooterSelection::none));
    EXPECT_FALSE(area.scopeControl);  // one kind of result

    // The same results again after a rescan: nothing is rebuilt.
    const int shows = rig.results.shows, tops = rig.results.scrollsToTop;
    // The count of shows must not change here: rebuilding an identical list would be wasted work
    // on each rescan.
    c->rescanAll();
    rig.scheduler.settle();
    EXPECT_EQ(rig.results.shows, shows);
    // A new query starts the list at its top.
    type("alpha t");
    // Narrowing to "alpha two" and "alpha three" costs exactly one rebuild and one scroll to the
    // top.
    EXPECT_EQ(rig.results.shows, shows + 1);
    EXPECT_EQ(rig.results.scrollsToTop, tops + 1);

    type("nothing like it");
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(rig.bar.footerFrame, std::nullopt);
    EXPECT_EQ(panel().rect.height, 52);
}

TEST_F(ResultListSession, ResizingIsAnimatedOnlyWhileThePanelShowsAndMotionIsNotReduced) {
    open();
    type("alpha");
    // The second half of a recorded frame is the duration of the change, so 0 means the panel
    // jumps to its new size.
    EXPECT_EQ(panel().frames.back().second, Motion::resize);
    rig.system.reduce = true;
    type("alpha o");
    EXPECT_EQ(panel().frames.back().second, 0);
}

// The first Down selects row 0 and the second row 1. The current match follows the selection, and
// with a row selected Return closes the session and puts the pointer at the centre of that match's
// first box, instead of stepping to the next match.
TEST_F(ResultListSession, ChoosingAMatchOnScreenMovesTheHighlightAndReturnMovesThePointerThere) {
    open();
    type("alpha");
    ASSERT_EQ(c->matchCount(), 3);
    key(FieldCommand::moveDown);
    key(FieldCommand::moveDown);
    EXPECT_EQ(c->selectedRow(), 1);
    EXPECT_EQ(rig.results.selected, 1);
    EXPECT_EQ(c->current(), 1);
    EXPECT_TRUE(c->isVisible());
    EXPECT_EQ(rig.bar.footer, footerHints(FooterSelection::screenMatch));
    ASSERT_FALSE(rig.results.revealed.empty());
    // The negative inset makes the revealed rect 8 taller at the top and at the bottom, so the row
    // is not scrolled flush against the edge.
    EXPECT_EQ(rig.results.revealed.back(), row(1).frame.insetBy(0, -8));

    key(FieldCommand::insertNewline);
    EXPECT_FALSE(c->isVisible());
    ASSERT_EQ(rig.input.moves.size(), 1u);
    const Rect& box = c->matches()[1].boxes.front();
    EXPECT_EQ(rig.input.moves[0], (Point{box.midX(), box.midY()}));
}

// Return has two meanings, and the selection decides between them. Down then Up leaves no row
// selected while match 0 is still the current one, so Return steps to match 1 and the session
// stays open.
TEST_F(ResultListSession, UpFromTheFirstRowGivesReturnBackToTheMatches) {
    open();
    type("alpha");
    key(FieldCommand::moveDown);
    key(FieldCommand::moveUp);
    EXPECT_EQ(c->selectedRow(), std::nullopt);
    EXPECT_EQ(rig.bar.footer, footerHints(FooterSelection::none));
    key(FieldCommand::insertNewline);  // the next match
    EXPECT_TRUE(c->isVisible());
    EXPECT_EQ(c->current(), 1);
    // Typing clears the selection.
    key(FieldCommand::moveDown);
    type("alpha ");
    EXPECT_EQ(c->selectedRow(), std::nullopt);
}

// The latest search is listed first, so two Downs reach the older "alpha two". Return on it fills
// the field and searches in the same session, with nothing selected in the new list.
TEST_F(ResultListSession, WithAnEmptyFieldReturnOnARecentSearchSearchesIt) {
    rig.settings.addRecentSearch("alpha two");
    rig.settings.addRecentSearch("zebra");
    open();
    EXPECT_EQ(rows(), (std::vector<std::string>{"zebra", "alpha two"}));
    EXPECT_EQ(row(0).shape, RowShape::single);
    EXPECT_EQ(row(0).icon, rig.icons.recent);
    key(FieldCommand::moveDown);
    key(FieldCommand::moveDown);
    EXPECT_EQ(rig.bar.footer, footerHints(FooterSelection::recentSearch));
    key(FieldCommand::insertNewline);
    EXPECT_TRUE(c->isVisible());
    EXPECT_EQ(rig.bar.field, "alpha two");
    EXPECT_EQ(c->matchCount(), 1);
    EXPECT_EQ(rows(), std::vector<std::string>{"alpha two"});
    EXPECT_EQ(c->selectedRow(), std::nullopt);
}

// The command modifier stands for Ctrl here, as the row's badge shows. Ctrl+2 counts as handled
// though there is one entry, and changes nothing. Ctrl+1 hides the bar, raises window 2 and brings
// the bar back with its query between 0.79 and 0.81 s later.
TEST_F(ResultListSession, CtrlDigitRaisesACoveredWindowAndTheBarReopensOverIt) {
    open();
    type("quokka");
    ASSERT_EQ(rows(), std::vector<std::string>{"Editor — notes.txt"});
    EXPECT_EQ(row(0).badge, "1   Ctrl+1");
    EXPECT_TRUE(c->performShortcut("2", KeyModifiers{.command = true}));  // no second shortcut
    EXPECT_TRUE(c->isVisible());
    EXPECT_TRUE(c->performShortcut("1", KeyModifiers{.command = true}));
    EXPECT_FALSE(c->isVisible());
    rig.scheduler.settle();
    EXPECT_EQ(list.activated, std::vector<std::uint32_t>{2});
    EXPECT_TRUE(rig.apps.activated.empty());  // the editor comes forward, not the previous application
    rig.scheduler.advance(0.79);
    EXPECT_FALSE(c->isVisible());
    rig.scheduler.advance(0.02);
    EXPECT_TRUE(c->isVisible());
    EXPECT_EQ(rig.bar.field, "quokka");
}

// The trailing space in "report " has to survive up to the open call: the query is passed on as
// typed, not trimmed.
TEST_F(ResultListSession, ReturnOnATabOpensItWithTheWholeQuery) {
    rig.browser.result = {{tab(7, "Quarterly report")}, true};
    open();
    typeAndWait("report ");
    ASSERT_EQ(rows(), std::vector<std::string>{"Quarterly report"});
    EXPECT_EQ(row(0).icon, rig.icons.browser);
    key(FieldCommand::moveDown);
    EXPECT_EQ(rig.bar.footer, footerHints(FooterSelection::other));
    key(FieldCommand::insertNewline);
    EXPECT_FALSE(c->isVisible());
    ASSERT_EQ(rig.browser.opened.size(), 1u);
    EXPECT_EQ(rig.browser.opened[0].first.tabId, 7);
    EXPECT_EQ(rig.browser.opened[0].first.socket, "/run/bridge.sock");
    EXPECT_EQ(rig.browser.opened[0].second, "report ");
    EXPECT_TRUE(rig.apps.activated.empty());
}

// The selection belongs to the entry, not to its row number. The editor starts at row 0, a line on
// screen is then listed above it, and the selection moves to row 1 with it.
TEST_F(ResultListSession, ASelectedWindowStaysSelectedWhenNewResultsMoveIt) {
    open();
    typeAndWait("quokka");
    ASSERT_EQ(rows(), std::vector<std::string>{"Editor — notes.txt"});
    key(FieldCommand::moveDown);
    ASSERT_EQ(c->selectedRow(), 0);
    // Tab results arrive, and the screen now shows the word too: the entry moves down.
    rig.browser.result = {{tab(1, "one")}, true};
    c->searchChrome();
    rig.ocr.detailed[0].push_back(lineAt("quokka here", rig.displays.list[0], 0, 0.8));
    // Both readings get the new line, so the result does not depend on which of them is used.
    rig.ocr.quick[0] = rig.ocr.detailed[0];
    c->rescanAll();
    rig.scheduler.advance(0.1);
    rig.scheduler.settle();
    ASSERT_EQ(rows(), (std::vector<std::string>{"quokka here", "Editor — notes.txt", "one"}));
    EXPECT_EQ(c->selectedRow(), 1);
    EXPECT_EQ(rig.results.selected, 1);
    EXPECT_EQ(rig.bar.footer, footerHints(FooterSelection::other));
}

TEST_F(ResultListSession, TabCyclesTheScopesThatHaveResults) {
    rig.browser.result = {{tab(1, "alpha tab")}, true};
    open();
    typeAndWait("alpha");
    ASSERT_TRUE(rig.results.content->layout.scopeControl);
    // The positions are all, screen, covered windows and tabs. The third is off because the
    // editor's text has no "alpha", so Tab goes from screen straight to tabs, and then round to
    // all.
    EXPECT_EQ(rig.results.content->scope.enabled, (std::array<bool, 4>{true, true, false, true}));
    key(FieldCommand::moveDown);
    key(FieldCommand::insertTab);
    EXPECT_EQ(c->scope(), Scope::screen);
    // Changing scope drops the selection, since row 0 of the old list need not be the same entry
    // in the new one.
    EXPECT_EQ(c->selectedRow(), std::nullopt);
    EXPECT_EQ(rows(), (std::vector<std::string>{"alpha one", "alpha two", "alpha three"}));
    EXPECT_EQ(rig.results.content->scope.selected, 1);
    key(FieldCommand::insertTab);
    EXPECT_EQ(rows(), std::vector<std::string>{"alpha tab"});
    key(FieldCommand::insertTab);
    EXPECT_EQ(c->scope(), Scope::all);
    key(FieldCommand::insertBacktab);
    EXPECT_EQ(c->scope(), Scope::tabs);
    // A click on a segment chooses its scope.
    rig.results.target->scopeClicked(1);
    rig.scheduler.settle();
    EXPECT_EQ(c->scope(), Scope::screen);
    rig.results.target->scopeClicked(0);
    rig.scheduler.settle();

    // With one kind of result Tab does nothing and there is no switch.
    typeAndWait("alpha one");
    // Set before the next query, because the tabs are asked again only after typing; the empty
    // answer leaves matches on screen as the one kind of result.
    rig.browser.result = {{}, true};
    typeAndWait("alpha two");
    EXPECT_FALSE(rig.results.content->layout.scopeControl);
    key(FieldCommand::insertTab);
    EXPECT_EQ(c->scope(), Scope::all);
}

// Six lines match. Collapsed, the section shows three and a "Show 3 more" row, four in all; a
// click on that row replaces it with the other three, making six. Hiding the session forgets the
// expansion, so the next one starts at four again.
TEST_F(ResultListSession, ShowMoreExpandsForTheSessionAndClicksOpenRows) {
    const Display& d = rig.displays.list[0];
    for (int i = 0; i < 3; ++i) rig.ocr.detailed[0].push_back(lineAt("alpha extra", d, 0, 0.7 + 0.05 * i));
    open();
    type("alpha");
    ASSERT_EQ(rows().size(), 4u);
    EXPECT_EQ(rows().back(), "Show 3 more");
    EXPECT_EQ(row(3).shape, RowShape::more);
    rig.results.target->rowClicked(3);
    rig.scheduler.settle();
    EXPECT_EQ(rows().size(), 6u);
    EXPECT_EQ(c->expandedSections(), std::set<std::string>{"On screen"});
    rig.results.target->rowClicked(99);  // a row of an older list: nothing
    EXPECT_TRUE(c->isVisible());
    c->hide();
    open();
    type("alpha");
    EXPECT_EQ(rows().size(), 4u);
}

// At an offset of 0 or 1 the sticky header stays hidden. It appears once the list is scrolled to
// the second section, and then carries that section's title.
TEST_F(ResultListSession, TheStickyHeaderNamesTheSectionScrolledTo) {
    rig.browser.result = {{tab(1, "alpha tab")}, true};
    open();
    typeAndWait("alpha");
    ASSERT_TRUE(rig.results.sticky);
    EXPECT_FALSE(rig.results.sticky->shown);
    rig.results.scrolled = 1;
    rig.results.target->listScrolled();
    EXPECT_FALSE(rig.results.sticky->shown);
    const auto& headers = rig.results.content->headers;
    ASSERT_EQ(headers.size(), 2u);
    rig.results.scrolled = headers[1].frame.y - 7;  // the second section's top
    rig.results.target->listScrolled();
    EXPECT_TRUE(rig.results.sticky->shown);
    EXPECT_EQ(rig.results.sticky->title, "Browser tabs");
}

// Process 20 owns every "alpha" line. Three rows and then a second query still make one request,
// and the rows keep their icon.
TEST_F(ResultListSession, IconsAreAskedOncePerApplication) {
    open();
    type("alpha");
    type("alpha t");
    EXPECT_EQ(rig.icons.asked, std::vector<std::int64_t>{20});
    EXPECT_NE(row(0).icon, nullptr);
}

// The choice falls back in steps: the same window id, then the same title within the application,
// then the application's first ordinary window. Windows of other processes never count, even with
// a matching title, so the last case finds nothing.
TEST(RaiseTarget, TheWindowItselfElseOneOfItsApplication) {
    auto reading = [](std::uint32_t id, std::string title) {
        return OffscreenWindow(id, 30, "App", std::move(title), Rect(0, 0, 400, 300), {"x"},
                               OffscreenWindow::Via::screen);
    };
    auto win = [](std::uint32_t id, std::int64_t pid, std::string title, int layer = 0) {
        ListedWindow w;
        w.windowID = id;
        w.pid = pid;
        w.title = std::move(title);
        w.layer = layer;
        return w;
    };
    // Window 6 belongs to the right process but sits on layer 101, so the fallback passes over it
    // and takes 7.
    const std::vector<ListedWindow> now = {win(5, 31, "Other"), win(6, 30, "menu", 101), win(7, 30, "Draft"),
                                           win(8, 30, "Report")};
    EXPECT_EQ(OtherWindows::raiseTarget(reading(8, "Report"), now), 8u);
    EXPECT_EQ(OtherWindows::raiseTarget(reading(99, "Report"), now), 8u);  // closed and reopened
    EXPECT_EQ(OtherWindows::raiseTarget(reading(99, ""), now), 7u);        // no title: the first window
    EXPECT_EQ(OtherWindows::raiseTarget(reading(99, "Gone"), now), 7u);
    EXPECT_EQ(OtherWindows::raiseTarget(reading(99, "Report"), {win(5, 31, "Report")}), std::nullopt);
}

}  // namespace
}  // namespace zendrik::testing
