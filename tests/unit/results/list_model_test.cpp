/*
 * Checks how buildListItems turns matches, windows and tabs into the rows of the result list,
 * together with matchTitle, listSignature and isBrowser. Fixture holds the raw inputs; its build()
 * copies them into a ListInput and passes that on with one ListSession and one set of hooks. The
 * session lives as long as the fixture, so expanded sections, section order and the chosen scope
 * carry over from one build() to the next, and several tests depend on that. Opening a row runs a
 * hook that notes the action in `opened` or, for a "more" row, changes the session.
 */
#include "results/list_model.h"

#include <gtest/gtest.h>

#include "base/l10n.h"

namespace zendrik {
namespace {

// The rectangle is the same for each line: tests place a match by its boxes, not by its line.
TextLinePtr line(const std::string& text, TextLine::Source source = TextLine::Source::ocr) {
    return TextLine::make(text, Rect(0, 0, 100, 20), 0, source, {});
}

// A match on display `screen` whose first box is centred on `at` (global points, y up).
Match match(const std::string& text, Point at = {50, 950}, int screen = 0) {
    Match m;
    m.line = line(text);
    // The corner is 5 points left of and below `at`: the default (50, 950) gives Rect(45, 945, 10,
    // 10), whose centre is 50 points from the top of the 1000-point display.
    m.boxes = {Rect(at.x - 5, at.y - 5, 10, 10)};
    m.screen = screen;
    return m;
}

OffscreenMatch windowMatch(std::uint32_t id, std::string app, std::string title, int count = 1,
                           std::string windowClass = {}) {
    // The process id is 100 plus the window id, so window 1 belongs to process 101, the one the
    // icon hook in WindowEntries looks for.
    auto w = std::make_shared<OffscreenWindow>(id, 100 + id, std::move(app), std::move(title),
                                               Rect(0, 0, 400, 300), std::vector<std::string>{"some text"},
                                               OffscreenWindow::Via::screen);
    w->windowClass = std::move(windowClass);
    return OffscreenMatch{w, count, "some text", 0, {0, 4}};
}

BrowserTab tab(int id, std::string title, int count = 1) {
    BrowserTab t;
    t.tabId = id;
    t.title = std::move(title);
    // The address ends in the id, so a tab without a title still has a text of its own to show.
    t.url = "https://example.org/" + std::to_string(id);
    t.count = count;
    t.snippet = "tab snippet";
    return t;
}

// Layer, alpha and visibility keep the defaults of ListedWindow; the display test overrides them
// one by one to get windows that must be passed over.
ListedWindow listed(std::uint32_t id, std::int64_t pid, Rect bounds, std::string app) {
    ListedWindow w;
    w.windowID = id;
    w.pid = pid;
    w.appName = std::move(app);
    w.bounds = bounds;
    w.frame = bounds;
    return w;
}

// The state of a session: one display of 1000 × 1000 points, the query "word".
struct Fixture {
    std::vector<Match> matches;
    std::vector<ScreenInfo> screens{ScreenInfo{0, Rect(0, 0, 1000, 1000), 1, 1}};
    std::vector<ListedWindow> windows;
    std::vector<OffscreenMatch> covered, offscreen;
    std::vector<BrowserTab> tabs;
    // Options such as query or chromeConnected are set here directly. The matches, screens, window
    // lists and tabs in it are overwritten by each build(), so those have to be set on the
    // fixture.
    ListInput in;
    // build() reads and changes this: it fills scopesWithResults, remembers the section order and
    // may set the scope back.
    ListSession session;
    ListHooks hooks;
    std::vector<std::string> opened;

    Fixture() {
        in.query = "word";
        // The height of the first display. Matches have y up and windows y down, so a match at y
        // 800 is 1000 − 800 = 200 from the top among the windows.
        in.primaryHeight = 1000;
        // A window with this process id is not named as the place of a match, even when it is the
        // frontmost one.
        in.ownPid = 7;
        // The hooks capture `this`, so a Fixture has to stay where it was made: the hooks of a
        // copy would still write to the original.
        hooks.openMatch = [this](int i) { opened.push_back("match " + std::to_string(i)); };
        hooks.useRecent = [this](const std::string& q) { opened.push_back("recent " + q); };
        hooks.openWindow = [this](const OffscreenMatch& m) { opened.push_back("window " + m.window->title); };
        hooks.openTab = [this](const BrowserTab& t) { opened.push_back("tab " + t.title); };
        // Expanding only records the section; the longer list appears with the next build().
        hooks.expand = [this](const std::string& s) { session.expandedSections.insert(s); };
    }
    // The inputs are copied, not moved, so a test can change one of them and build again with the
    // others as they were.
    std::vector<ListItem> build() {
        in.matches = matches;
        in.screens = screens;
        in.windows = windows;
        in.covered = covered;
        in.offscreen = offscreen;
        in.tabs = tabs;
        return buildListItems(in, session, hooks);
    }
};

std::vector<std::string> titles(const std::vector<ListItem>& items) {
    std::vector<std::string> out;
    for (const ListItem& i : items) out.push_back(i.title);
    return out;
}
// Only neighbouring rows are merged: a section that came back after another one would be listed
// twice. The comparisons therefore also check that the rows of a section stay together.
std::vector<std::string> sections(const std::vector<ListItem>& items) {
    std::vector<std::string> out;
    for (const ListItem& i : items)
        if (out.empty() || out.back() != i.section) out.push_back(i.section);
    return out;
}

TEST(ListModel, AnEmptyFieldListsTheRecentSearchesWhenTheyAreRemembered) {
    Fixture f;
    f.in.query = " \t ";
    f.in.recentSearches = {"invoice", "Müller", "zebra"};
    f.hooks.recentIcon = std::make_shared<Image>(1, 1);
    // A match is there to show that a query of blanks counts as empty and lists the recent
    // searches alone.
    f.matches = {match("word")};
    auto items = f.build();
    ASSERT_EQ(titles(items), (std::vector<std::string>{"invoice", "Müller", "zebra"}));
    for (const ListItem& i : items) {
        EXPECT_EQ(i.section, "Recent searches");
        EXPECT_EQ(i.icon, f.hooks.recentIcon);
        EXPECT_TRUE(i.badge.empty() && i.snippet.empty());
    }
    EXPECT_EQ(items[1].kind, ItemKind::recent("Müller"));
    EXPECT_TRUE(f.session.scopesWithResults.empty());
    items[1].open();
    EXPECT_EQ(f.opened, std::vector<std::string>{"recent Müller"});

    // The three searches and the match are still set, yet the list is empty.
    f.in.rememberSearches = false;
    EXPECT_TRUE(f.build().empty());
}

struct LimitCase {
    int onScreen, covered;
    std::vector<std::string> titles;
};

// Each case gives the number of matches and of covered windows, and the titles expected from one
// build() in a new session.
class SectionLimits : public ::testing::TestWithParam<LimitCase> {};

// A section shows everything up to one row past its limit (3 on screen, 2 elsewhere); beyond
// that its first rows and "Show %d more".
TEST_P(SectionLimits, CutAfterTheFirstRows) {
    Fixture f;
    for (int i = 0; i < GetParam().onScreen; ++i) f.matches.push_back(match("word " + std::to_string(i)));
    for (int i = 0; i < GetParam().covered; ++i)
        f.covered.push_back(windowMatch(i + 1, "App", "W" + std::to_string(i)));
    EXPECT_EQ(titles(f.build()), GetParam().titles);
}

// With 5 matches and a limit of 3, three rows stay and the last one says 5 − 3 = 2 more. With 4, a
// "more" row would only take the place of the single row it hides, so all are shown. The last case
// shows that each section is cut on its own.
INSTANTIATE_TEST_SUITE_P(Cases, SectionLimits,
                         ::testing::Values(LimitCase{4, 0, {"word 0", "word 1", "word 2", "word 3"}},
                                           LimitCase{5, 0, {"word 0", "word 1", "word 2", "Show 2 more"}},
                                           LimitCase{0, 3, {"App — W0", "App — W1", "App — W2"}},
                                           LimitCase{0, 4, {"App — W0", "App — W1", "Show 2 more"}},
                                           LimitCase{5,
                                                     4,
                                                     {"word 0", "word 1", "word 2", "Show 2 more", "App — W0",
                                                      "App — W1", "Show 2 more"}}));

TEST(ListModel, ExpandingShowsTheWholeSectionForTheRestOfTheSession) {
    Fixture f;
    for (int i = 0; i < 5; ++i) f.matches.push_back(match("word " + std::to_string(i)));
    auto items = f.build();
    ASSERT_EQ(items.back().kind, ItemKind::more());
    EXPECT_EQ(items.back().section, "On screen");
    items.back().open();
    EXPECT_EQ(f.build().size(), 5u);
    // A match that arrives later joins the expanded section directly: 6 rows, with no new "more"
    // row.
    f.matches.push_back(match("word 5"));
    EXPECT_EQ(f.build().size(), 6u);
}

TEST(ListModel, AtMostThreeHundredEntries) {
    Fixture f;
    for (int i = 0; i < 400; ++i) f.matches.push_back(match("word"));
    // The matches alone pass the limit of 300, so the tab, whose section comes after them, drops
    // out. The last row is match 299, as indices start at 0.
    f.tabs = {tab(1, "T")};
    // Without this the section would be cut to three rows and a "more" row, and the limit would
    // not be reached.
    f.session.expandedSections.insert("On screen");
    auto items = f.build();
    EXPECT_EQ(items.size(), 300u);
    EXPECT_EQ(items.back().kind, ItemKind::screen(299));
}

TEST(ListModel, SectionsKeepTheOrderTheyFirstAppearedInForTheSession) {
    Fixture f;
    f.tabs = {tab(1, "T")};
    EXPECT_EQ(sections(f.build()), std::vector<std::string>{"Browser tabs"});
    f.covered = {windowMatch(1, "App", "W")};
    f.offscreen = {windowMatch(2, "Other", "O")};
    f.matches = {match("word")};
    // The tabs were seen first and stay ahead of the two window sections that arrive later. "On
    // screen" goes to the top although it is new as well.
    EXPECT_EQ(sections(f.build()), (std::vector<std::string>{"On screen", "Browser tabs", "Covered windows",
                                                             "On other desktops"}));
    // A reset forgets the order seen so far; the same inputs now come in the default order, with
    // the tabs last.
    f.session.reset();
    EXPECT_EQ(sections(f.build()), (std::vector<std::string>{"On screen", "Covered windows",
                                                             "On other desktops", "Browser tabs"}));
}

TEST(ListModel, AScopeNarrowsTheListAndFallsBackWhenItsResultsGo) {
    Fixture f;
    f.matches = {match("word")};
    f.tabs = {tab(1, "T")};
    // Run for its effect on the session: scopesWithResults is filled by build(), not by setting
    // the inputs.
    f.build();
    EXPECT_EQ(f.session.scopesWithResults, (std::vector<Scope>{Scope::screen, Scope::tabs}));
    f.session.scope = Scope::tabs;
    EXPECT_EQ(sections(f.build()), std::vector<std::string>{"Browser tabs"});
    // The chosen scope is now empty. build() shows everything that is left and also writes
    // Scope::all into the session, so the choice of tabs is gone for later builds too.
    f.tabs.clear();
    EXPECT_EQ(sections(f.build()), std::vector<std::string>{"On screen"});
    EXPECT_EQ(f.session.scope, Scope::all);
    EXPECT_EQ(f.session.scopesWithResults, std::vector<Scope>{Scope::screen});
}

TEST(ListModel, BrowserWindowsOnOtherDesktopsGiveWayToTheirTabsWhileTheBridgeAnswers) {
    Fixture f;
    // Three of the four count as browsers, by their application name or window class; Files does
    // not.
    f.offscreen = {windowMatch(1, "Google Chrome", "Mail"),
                   windowMatch(2, "Chromium Web Browser", "News", 1, "Chromium"),
                   windowMatch(3, "Browser", "Docs", 1, "brave-browser"), windowMatch(4, "Files", "Home")};
    EXPECT_EQ(f.build().size(), 3u);  // two of the four, then "Show 2 more"
    // Expanded first, so that the limit of two rows does not hide which entries the connection
    // removes.
    f.session.expandedSections.insert("On other desktops");
    EXPECT_EQ(f.build().size(), 4u);
    // The three browser windows go even though the fixture has no tabs to list in their place.
    f.in.chromeConnected = true;
    EXPECT_EQ(titles(f.build()), std::vector<std::string>{"Files — Home"});
}

TEST(ListModel, WindowEntries) {
    Fixture f;
    f.covered = {windowMatch(1, "Editor", "", 3)};
    f.offscreen = {windowMatch(2, "Files", "Home", 12)};
    // Only process 101, the owner of the first window, has an icon; a null result leaves the entry
    // without one.
    f.hooks.appIcon = [](std::int64_t pid, std::uint32_t) {
        return pid == 101 ? std::make_shared<Image>(1, 1) : nullptr;
    };
    auto items = f.build();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].title, "Editor");  // no title: the application's name alone
    EXPECT_EQ(items[0].badge, "3");
    EXPECT_EQ(items[0].snippet, "some text");
    EXPECT_NE(items[0].icon, nullptr);
    EXPECT_TRUE(items[0].recognised);
    // An ASSERT, because the std::get below would throw if the payload held another type.
    ASSERT_TRUE(std::holds_alternative<WindowResult>(items[0].payload));
    // Both window sections carry a WindowResult; `covered` tells which of the two lists an entry
    // came from.
    EXPECT_TRUE(std::get<WindowResult>(items[0].payload).covered);
    EXPECT_EQ(items[1].title, "Files — Home");
    EXPECT_EQ(items[1].badge, "12");
    EXPECT_EQ(items[1].icon, nullptr);
    EXPECT_FALSE(std::get<WindowResult>(items[1].payload).covered);
    items[1].open();
    EXPECT_EQ(f.opened, std::vector<std::string>{"window Home"});
}

TEST(ListModel, TabEntries) {
    Fixture f;
    f.tabs = {tab(1, "Quarterly report", 4), tab(2, "")};
    f.hooks.browserIcon = std::make_shared<Image>(1, 1);
    auto items = f.build();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].badge, "4");
    EXPECT_EQ(items[0].snippet, "tab snippet");
    EXPECT_EQ(items[0].icon, f.hooks.browserIcon);
    EXPECT_EQ(items[1].title, "https://example.org/2");  // no title: the address
    EXPECT_EQ(std::get<BrowserTab>(items[1].payload).tabId, 2);
    items[0].open();
    EXPECT_EQ(f.opened, std::vector<std::string>{"tab Quarterly report"});
}

TEST(ListModel, MatchTitlesAreCutAroundTheFirstOccurrence) {
    const std::string seventy(70, 'a');
    EXPECT_EQ(matchTitle(seventy, "aaa", true, {}), seventy);
    // A line break becomes a space even in a text short enough to be left whole.
    EXPECT_EQ(matchTitle("one\ntwo", "two", true, {}), "one two");

    // 71 characters or more: 90 from 20 before the first occurrence, "…" where text is left out.
    const std::string before(50, 'b'), after(100, 'c');
    // The text has 50 + 4 + 100 = 154 characters and "word" starts at 50. The cut runs from 50 −
    // 20 = 30 to 120: 20 of b, the word and 66 of c, with "…" at both ends.
    const std::string t = matchTitle(before + "word" + after, "word", true, {});
    EXPECT_EQ(t, "…" + std::string(20, 'b') + "word" + std::string(66, 'c') + "…");
    // Near the start: nothing left out before.
    EXPECT_EQ(matchTitle("word" + after, "word", true, {}), "word" + std::string(86, 'c') + "…");
    // Characters, not bytes: 75 accented letters are cut, 70 are not.
    std::string accented;
    // "é" takes two bytes in UTF-8: these 70 letters are 140 bytes, and a limit counted in bytes
    // would cut them.
    for (int i = 0; i < 70; ++i) accented += "é";
    EXPECT_EQ(matchTitle(accented, "x", false, {}), accented);
    // 75 letters, the x and 40 of d make 116 characters. The cut starts at 75 − 20 = 55, and the
    // 61 characters from there fit into 90, so no "…" follows at the end.
    std::string longer = accented + "ééééé" + "x" + std::string(40, 'd');
    std::string expected = "…";
    for (int i = 0; i < 20; ++i) expected += "é";
    expected += "x" + std::string(40, 'd');
    EXPECT_EQ(matchTitle(longer, "x", false, {}), expected);
}

TEST(ListModel, ScreenEntriesNameTheWindowAndTheDisplay) {
    Fixture f;
    f.screens.push_back(ScreenInfo{1, Rect(1000, 0, 1000, 1000), 1, 2});
    // Front to back: our own bar, an invisible window, a window on another desktop, Notes, the desktop.
    ListedWindow own = listed(1, 7, Rect(1000, 0, 1000, 1000), "Zendrik");
    ListedWindow clear = listed(2, 20, Rect(1000, 0, 1000, 1000), "Ghost");
    clear.alpha = 0;
    ListedWindow away = listed(3, 21, Rect(1000, 0, 1000, 1000), "Away");
    away.onScreen = false;
    ListedWindow desktop = listed(5, 23, Rect(0, 0, 2000, 1000), "Desktop");
    // The desktop spans both displays and contains all three points. Its negative layer keeps it
    // from being named, so the second match shows its display alone.
    desktop.layer = -1000;
    // The first three windows lie in front of Notes and cover the whole second display: if one of
    // them were not passed over, it would be named instead.
    f.windows = {own, clear, away, listed(4, 22, Rect(1100, 0, 400, 400), "Notes"), desktop};
    // At (1200, 800) y up, that is 200 from the top: in Notes. At (1800, 100): in no window.
    f.matches = {match("word", {1200, 800}, 1), match("word", {1800, 100}, 1), match("word", {100, 900}, 0)};
    f.hooks.appIcon = [](std::int64_t pid, std::uint32_t id) {
        return pid == 22 && id == 4 ? std::make_shared<Image>(1, 1) : nullptr;
    };
    auto items = f.build();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].snippet, "Notes · Display 2");
    EXPECT_NE(items[0].icon, nullptr);
    EXPECT_EQ(items[1].snippet, "Display 2");
    EXPECT_EQ(items[1].icon, nullptr);
    EXPECT_EQ(items[2].snippet, "Display 1");
    // With a single display its name is left out. The point still lies in Notes, since windows are
    // found by global position and not by the number of the display.
    f.screens.pop_back();
    f.matches = {match("word", {1200, 800}, 0)};
    EXPECT_EQ(f.build()[0].snippet, "Notes");
}

TEST(ListModel, ScreenEntriesFindTheirWindowInTheWindowListsOwnCoordinates) {
    // Display 2 at scale 2: 200 points right of its corner are 400 root pixels on X11, and 200
    // logical pixels in a Wayland compositor's layout.
    Fixture f;
    f.screens.push_back(ScreenInfo{1, Rect(1000, 0, 1000, 1000), 2, 2});
    f.matches = {match("word", {1200, 800}, 1)};
    // In root pixels the point is at x 1000 + 200 × 2 = 1400 and y 200 × 2 = 400, inside Root (x
    // 1300 to 1500). In logical pixels it is at x 1200 and y 200, inside Layout (x 1100 to 1300).
    f.windows = {listed(4, 22, Rect(1100, 0, 200, 400), "Layout"),
                 listed(5, 23, Rect(1300, 0, 200, 1000), "Root")};
    EXPECT_EQ(f.build()[0].snippet, "Root · Display 2");
    f.in.windowsInRootPixels = false;
    EXPECT_EQ(f.build()[0].snippet, "Layout · Display 2");
}

TEST(ListModel, ScreenEntriesMarkNearMatchesAndOpenTheirMatch) {
    Fixture f;
    f.matches = {match("word"), match("wurd")};
    f.matches[1].fuzzy = true;
    // line() makes ocr text by default, so this is the only entry that does not count as
    // recognised.
    f.matches[0].line = line("word", TextLine::Source::accessibility);
    auto items = f.build();
    EXPECT_EQ(items[0].badge, "");
    EXPECT_FALSE(items[0].recognised);
    EXPECT_EQ(items[1].badge, "≈");
    EXPECT_TRUE(items[1].recognised);
    // The kind holds the index into the matches, and openMatch gets the same number.
    EXPECT_EQ(items[1].kind, ItemKind::screen(1));
    items[1].open();
    EXPECT_EQ(f.opened, std::vector<std::string>{"match 1"});
}

TEST(ListModel, TheSignatureNumbersTheShortcutRows) {
    Fixture f;
    f.matches = {match("word")};
    f.tabs = {tab(1, "T")};
    auto items = f.build();
    // Five strings describe the list as a whole, then one follows for each row. The query goes in
    // untrimmed: its trailing space is part of the signature.
    auto sig = listSignature(items, "word ", Scope::all, f.session.scopesWithResults, {true, false}, false);
    ASSERT_EQ(sig.size(), signatureHeaderSize + 2);
    EXPECT_EQ(std::vector<std::string>(sig.begin(), sig.begin() + 5),
              (std::vector<std::string>{"word ", "all", "screen,tabs", "wordStart", "false"}));
    EXPECT_EQ(sig[5], "On screen|word|||screen 0|-1");
    // The last part is the shortcut index, or -1 for none. Matches on screen have no shortcut, so
    // the tab in the second row is number 0.
    EXPECT_EQ(sig[6], "Browser tabs|T|1|tab snippet|tab|0");
    // The text of the kind is part of a row's string. Rows that differ only in their search or
    // match index need different texts, or two different lists would have equal signatures.
    EXPECT_NE(ItemKind::recent("a").text(), ItemKind::recent("b").text());
    EXPECT_NE(ItemKind::screen(1).text(), ItemKind::screen(2).text());
}

// Either the name or the class is enough, and a class may have a suffix, as in "Vivaldi-stable".
// Two empty strings match nothing.
TEST(ListModel, BrowsersAreKnownByNameAndWindowClass) {
    EXPECT_TRUE(ResultList::isBrowser("Google Chrome", ""));
    EXPECT_TRUE(ResultList::isBrowser("Vivaldi", ""));
    EXPECT_TRUE(ResultList::isBrowser("", "Google-chrome"));
    EXPECT_TRUE(ResultList::isBrowser("whatever", "microsoft-edge"));
    EXPECT_TRUE(ResultList::isBrowser("", "Vivaldi-stable"));
    EXPECT_FALSE(ResultList::isBrowser("Firefox", "firefox"));
    EXPECT_FALSE(ResultList::isBrowser("", ""));
}

}  // namespace
}  // namespace zendrik
