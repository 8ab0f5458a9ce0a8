/*
 * Checks that PreviewSources shows what it already knows at once and replaces it later with a
 * fetched picture or a tab's details. Time and queues belong to FakeScheduler, so nothing delayed
 * happens until a test moves the clock and runs the queues: usually advance(fetchDelay), then
 * settle(). Results are read from the calls recorded by the fake view and from the caches of
 * pictures, tab details and site icons. Several tests stop halfway with runMain() and then change
 * the selection, reset or destroy the sources while work is in flight.
 */
#include "preview/preview_sources.h"

#include <gtest/gtest.h>

#include "fakes/fake_scheduler.h"
#include "fakes/otherwindows/fake_windows.h"
#include "fakes/preview/fake_preview.h"
#include "fakes/session/session_fakes.h"
#include "otherwindows/other_windows.h"

namespace zendrik {
namespace {

using namespace zendrik::fakes;

// A covered editor (window 2, pid 21) behind a terminal, read from its picture, and a window on
// another desktop read through accessibility (window 3).
class PreviewSourcesTest : public ::testing::Test {
  protected:
    // Declaration order matters: others and sources hold pointers, references or callbacks to the
    // members above them, and members are destroyed in reverse order.
    FakeScheduler scheduler;
    FakeWindowList list;
    FakeWindowText text;
    OtherWindows others{&list, &text,
                        [this](std::function<void()> t) { scheduler.postBackground(std::move(t)); },
                        [this] { return scheduler.now(); }};
    FakeBrowser browser;
    // Kept apart from list so that desktop.listings counts only the reads made for the location
    // line, not those of OtherWindows.
    FakeWindowList desktop;  // the window list the location line reads
    FakePreviewIcons icons;
    FakePreviewView view;
    PreviewSources sources{{scheduler, &others, &browser, desktopList(), desktop.own, icons.icons()}};
    PreviewQuery query{"quokka", {}};

    // The lambda reads desktop when it is called, so the list filled in by SetUp() counts although
    // sources was built before it.
    std::function<std::optional<std::vector<ListedWindow>>()> desktopList() {
        return [this] { return desktop.windows(); };
    }

    // One box per line, in fractions of the window with y measured from its top. These boxes are
    // what make a picture worth fetching, since the match can be located in it.
    OffscreenWindowPtr editor = std::make_shared<const OffscreenWindow>(
        2, 21, "Editor", "Notes", Rect(100, 100, 600, 400),
        std::vector<std::string>{"first line", "a quokka here", "third line", "fourth line"},
        OffscreenWindow::Via::screen,
        std::vector<Rect>{
            {0.1, 0.1, 0.5, 0.05}, {0.1, 0.2, 0.5, 0.05}, {0.1, 0.3, 0.5, 0.05}, {0.1, 0.4, 0.5, 0.05}});
    OffscreenWindowPtr files = std::make_shared<const OffscreenWindow>(
        3, 22, "Files", "", Rect(0, 0, 800, 600), std::vector<std::string>{"quokka colony", "second"},
        OffscreenWindow::Via::accessibility);

    void SetUp() override {
        // Windows are listed front to back, so the Terminal is in front of the Editor and its
        // frame covers it completely.
        list.list = {listedWindow(1, 20, "Terminal", {0, 0, 1000, 1000}),
                     listedWindow(2, 21, "Editor", {100, 100, 600, 400})};
        list.pictured[2] = 1;
        // This is a copy: windows a test later adds to list.list do not show up in the location
        // line's list.
        desktop.list = list.list;
        icons.applications[21] = std::make_shared<Image>(16, 16);
        sources.setView(&view);
    }
    // The number before the last pair is the index of the matched line. The pair is a start and an
    // excluded end in that line: 2 to 8 are the six letters of "quokka" in "a quokka here".
    OffscreenMatch editorMatch() const { return {editor, 1, "a quokka here", 1, {2, 8}}; }
    OffscreenMatch filesMatch() const { return {files, 1, "quokka colony", 0, {0, 6}}; }
    BrowserTab tab(int id, std::string url = "https://www.example.org/page") const {
        BrowserTab t;
        t.tabId = id;
        t.url = std::move(url);
        t.snippet = "snippet of tab " + std::to_string(id);
        t.windowNumber = 2;
        // Counted from 0 while the location text counts from 1, so index 2 of 5 reads "Tab 3 of
        // 5".
        t.index = 2;
        t.tabCount = 5;
        return t;
    }
};

TEST_F(PreviewSourcesTest, AScreenMatchMagnifiesTheDisplaysCaptureWithoutALocation) {
    auto capture = std::make_shared<Image>(200, 100);
    const ScreenInfo screen{0, Rect(0, 0, 200, 100), 1, 1};
    sources.showScreenMatch(capture, screen, {Rect(10, 10, 30, 14)});
    ASSERT_TRUE(view.picture());
    EXPECT_EQ(view.picture()->image, capture);
    EXPECT_EQ(view.picture()->frame, screen.frame);
    EXPECT_FALSE(view.last().location);
    EXPECT_EQ(sources.previewKey(), "");
    // Without a capture nothing changes.
    const std::size_t calls = view.calls.size();
    // Comparing the number of calls shows that the view was not touched at all; the picture alone
    // would look the same after a redraw.
    sources.showScreenMatch(nullptr, screen, {Rect(10, 10, 30, 14)});
    EXPECT_EQ(view.calls.size(), calls);
}

TEST_F(PreviewSourcesTest, ACoveredWindowShowsItsTextThenAFreshPictureWithTheMatchOutlined) {
    sources.previewWindow(editorMatch(), true, query);
    ASSERT_TRUE(view.text());
    EXPECT_EQ(view.text()->text, "first line\na quokka here\nthird line");
    EXPECT_EQ(view.text()->query, "quokka");
    EXPECT_TRUE(view.text()->recognised);
    EXPECT_EQ(view.locationText(), "Editor – Notes · Covered window");
    EXPECT_EQ(view.last().location->icon, icons.applications[21]);
    // The window list comes from the capture queue at once.
    scheduler.runSerial(Queues::capture);
    // The list is read on the capture queue but applied on the main one, so both have to run
    // before the suffix can name the Terminal.
    scheduler.runMain();
    EXPECT_EQ(view.locationText(), "Editor – Notes · behind Terminal");
    EXPECT_TRUE(list.pictures.empty());
    // The picture is taken 0.08 s later.
    scheduler.advance(PreviewSources::fetchDelay);
    scheduler.settle();
    ASSERT_EQ(list.pictures.size(), 1u);
    ASSERT_TRUE(view.picture());
    // The frame starts at (0, 0) and not at the window's place on the desktop, because the boxes
    // are in the window's own points.
    EXPECT_EQ(view.picture()->frame, Rect(0, 0, 600, 400));
    EXPECT_DOUBLE_EQ(view.picture()->scale, 1);
    ASSERT_EQ(view.picture()->boxes.size(), 1u);
    // Characters 2…8 of a 13-character line whose box is (0.1, 0.2, 0.5, 0.05) of the window,
    // in window points from the bottom-left.
    const Rect b = view.picture()->boxes[0];
    // The line's box is divided evenly among its 13 characters: x is 600 × (0.1 + 0.0769) ≈ 106.2
    // and the width 300 × 6 / 13 ≈ 138.5. The box ends 0.2 + 0.05 = 0.25 below the top, which puts
    // its lower edge 300 points above the bottom of the 400-point window.
    EXPECT_NEAR(b.x, 600 * (0.1 + 0.5 * 2 / 13), 1e-9);
    EXPECT_NEAR(b.width, 600 * 0.5 * 6 / 13, 1e-9);
    EXPECT_NEAR(b.y, 400 * (1 - 0.25), 1e-9);
    EXPECT_NEAR(b.height, 400 * 0.05, 1e-9);
    EXPECT_EQ(view.locationText(), "Editor – Notes · behind Terminal");
    EXPECT_EQ(sources.windowImages().size(), 1u);
    // The same subject again: nothing new.
    const std::size_t calls = view.calls.size();
    sources.previewWindow(editorMatch(), true, query);
    EXPECT_EQ(view.calls.size(), calls);
    // One read for the whole test: neither the arriving picture nor the repeated call lists the
    // windows again.
    EXPECT_EQ(desktop.listings, 1);
}

TEST_F(PreviewSourcesTest, AWindowOnAnotherDesktopShowsItsTextCardOnly) {
    sources.previewWindow(filesMatch(), false, query);
    ASSERT_TRUE(view.text());
    EXPECT_EQ(view.text()->text, "quokka colony\nsecond");  // the first line: lines 0 and 1 only
    EXPECT_FALSE(view.text()->recognised);
    EXPECT_EQ(view.locationText(), "Files · On another desktop");
    EXPECT_FALSE(sources.hasPendingFetch());  // no line boxes: no picture to take
    scheduler.advance(1);
    scheduler.settle();
    EXPECT_TRUE(list.pictures.empty());
    EXPECT_EQ(desktop.listings, 0);  // not covered: the window list is not needed
    EXPECT_TRUE(view.text());
}

TEST_F(PreviewSourcesTest, MovingOnBeforeTheDelayTakesNoPicture) {
    sources.previewWindow(editorMatch(), true, query);
    // Still short of fetchDelay. The files window has no picture to fetch, so any picture taken
    // after this would be the editor's.
    scheduler.advance(0.05);
    sources.previewWindow(filesMatch(), false, query);
    scheduler.advance(1);
    scheduler.settle();
    EXPECT_TRUE(list.pictures.empty());
    EXPECT_EQ(view.locationText(), "Files · On another desktop");
}

TEST_F(PreviewSourcesTest, APictureArrivingAfterTheSelectionMovedIsCachedButNotShown) {
    sources.previewWindow(editorMatch(), true, query);
    scheduler.advance(PreviewSources::fetchDelay);
    scheduler.runMain();  // the capture is queued now
    sources.previewWindow(filesMatch(), false, query);
    // Counted after the switch, so any further call could only come from the editor's late
    // results.
    const std::size_t calls = view.calls.size();
    scheduler.settle();
    ASSERT_EQ(list.pictures.size(), 1u);
    EXPECT_EQ(sources.windowImages().size(), 1u);
    // The late window list is for the editor, no longer shown.
    EXPECT_EQ(view.calls.size(), calls);
    EXPECT_TRUE(view.text());
    // Back on the editor: its cached picture shows at once, with no new capture.
    sources.previewWindow(editorMatch(), true, query);
    EXPECT_TRUE(view.picture());
    scheduler.advance(1);
    scheduler.settle();
    EXPECT_EQ(list.pictures.size(), 1u);
}

TEST_F(PreviewSourcesTest, AtMostFourWindowPicturesAreKeptOneEach) {
    std::vector<OffscreenWindowPtr> windows;
    // Six windows, two more than the cache holds, with ids and pids that do not collide with those
    // of the fixture.
    for (std::uint32_t id = 10; id < 16; ++id) {
        list.list.push_back(listedWindow(id, 30 + id, "App", {0, 0, 100, 100}));
        list.pictured[id] = 1;
        windows.push_back(std::make_shared<const OffscreenWindow>(
            id, 30 + id, "App", "", Rect(0, 0, 100, 100), std::vector<std::string>{"quokka"},
            OffscreenWindow::Via::screen, std::vector<Rect>{{0, 0, 1, 0.1}}));
    }
    // Each look runs through the delay and the capture to the end, so its picture is in the cache
    // before the next window is previewed.
    auto look = [&](const OffscreenWindowPtr& w, const std::string& q) {
        sources.previewWindow({w, 1, "quokka", 0, {0, 6}}, true, {q, {}});
        scheduler.advance(PreviewSources::fetchDelay);
        scheduler.settle();
    };
    look(windows[0], "quokka");
    look(windows[0], "quok");  // another key, the same window: its picture is replaced
    ASSERT_EQ(sources.windowImages().size(), 1u);
    EXPECT_EQ(list.pictures.size(), 1u);  // the cached picture served the second key
    for (std::size_t i = 1; i < windows.size(); ++i) look(windows[i], "quokka");
    ASSERT_EQ(sources.windowImages().size(), PreviewSources::maxWindowImages);
    // Pictures are kept oldest first and dropped from the front: after windows 10 to 15, 10 and 11
    // are gone.
    EXPECT_EQ(sources.windowImages().front().first, 12u);
    EXPECT_EQ(sources.windowImages().back().first, 15u);
}

TEST(PreviewCoveredSuffix, TheFrontMostQualifyingWindowOverItNamesIt) {
    OffscreenWindow covered(5, 50, "Editor", "", Rect(100, 100, 400, 300), {"x"},
                            OffscreenWindow::Via::screen);
    // The defaults describe an ordinary window that can cover another: layer 0, opaque and on
    // screen. A case changes just the property it is about.
    auto w = [](std::uint32_t id, std::int64_t pid, std::string app, Rect r, int layer = 0, double alpha = 1,
                bool onScreen = true) {
        ListedWindow l = listedWindow(id, pid, std::move(app), r);
        l.layer = layer;
        l.alpha = alpha;
        l.onScreen = onScreen;
        return l;
    };
    // The covered window spans x 100 to 500 and y 100 to 400. "over" overlaps it from (200, 200),
    // while "beside" starts at x 600 and never meets it.
    const Rect over(200, 200, 300, 300), beside(600, 0, 100, 100);
    struct Case {
        const char* what;
        std::vector<ListedWindow> list;
        std::string suffix;
    };
    // The lists run front to back, and only entries before window 5 can cover it. In the "no name"
    // case the unnamed window still decides: the search does not go on to Files, and the general
    // wording is used.
    const Case cases[] = {
        {"front-most intersecting",
         {w(1, 10, "Beside", beside), w(2, 11, "Terminal", over), w(3, 12, "Files", over),
          w(5, 50, "Editor", over)},
         "behind Terminal"},
        {"our own bar skipped",
         {w(1, 100, "Zendrik", over), w(2, 11, "Terminal", over), w(5, 50, "Editor", over)},
         "behind Terminal"},
        {"a panel skipped",
         {w(1, 10, "Panel", over, 1), w(2, 11, "Terminal", over), w(5, 50, "Editor", over)},
         "behind Terminal"},
        {"an invisible window skipped",
         {w(1, 10, "Ghost", over, 0, 0), w(5, 50, "Editor", over)},
         "Covered window"},
        {"a minimised window skipped",
         {w(1, 10, "Hidden", over, 0, 1, false), w(5, 50, "Editor", over)},
         "Covered window"},
        {"behind it does not count",
         {w(5, 50, "Editor", over), w(2, 11, "Terminal", over)},
         "Covered window"},
        {"no name",
         {w(2, 11, "", over), w(3, 12, "Files", over), w(5, 50, "Editor", over)},
         "Covered window"},
        {"nothing over it", {w(1, 10, "Beside", beside), w(5, 50, "Editor", over)}, "Covered window"},
    };
    // The last argument is our own process id; it matches the pid of the "Zendrik" entry, which is
    // why that one is passed over.
    for (const Case& c : cases)
        EXPECT_EQ(PreviewSources::coveredSuffix(c.list, covered, 100), c.suffix) << c.what;
}

TEST(PreviewTabLocation, TheKnownPartsJoined) {
    BrowserTab t;
    t.url = "https://user@Docs.example.org:8443/a?b#c";
    // User, port, path, query and fragment are dropped, but the host keeps its capitals.
    EXPECT_EQ(PreviewSources::tabLocationText(t), "Docs.example.org");
    t.windowNumber = 2;
    t.index = 0;
    t.tabCount = 7;
    t.sleeping = true;
    EXPECT_EQ(PreviewSources::tabLocationText(t), "Docs.example.org · Window 2 · Tab 1 of 7 · sleeping");
    t.url = "file:///home/a/notes.html";
    t.tabCount.reset();
    // A file URL has no host, so "Browser" stands in. Without a tab count the whole tab part goes,
    // even though index is still set.
    EXPECT_EQ(PreviewSources::tabLocationText(t), "Browser · Window 2 · sleeping");
    EXPECT_EQ(PreviewSources::urlHost("about:blank"), "");
    // The colons inside the brackets belong to the address; only the one after "]" begins the
    // port.
    EXPECT_EQ(PreviewSources::urlHost("http://[::1]:8080/x"), "[::1]");
    EXPECT_EQ(PreviewSources::urlHost(""), "");
}

TEST_F(PreviewSourcesTest, ATabShowsItsSnippetThenTheBrowsersDetails) {
    auto favicon = std::make_shared<Image>(16, 16);
    icons.browser = std::make_shared<Image>(32, 32);
    browser.detailsByTab[7] = BrowserTabDetails{"the quokka lives here", {0, 0.5, 1}, 3, favicon};
    sources.previewTab(tab(7), {"  quokka ", {true, false}});
    ASSERT_TRUE(view.text());
    EXPECT_EQ(view.text()->text, "snippet of tab 7");
    EXPECT_FALSE(view.text()->recognised);
    EXPECT_EQ(view.locationText(), "www.example.org · Window 2 · Tab 3 of 5");
    EXPECT_EQ(view.last().location->icon, icons.browser);
    scheduler.advance(PreviewSources::fetchDelay);
    scheduler.settle();
    ASSERT_EQ(browser.detailRequests.size(), 1u);
    EXPECT_EQ(browser.detailRequests[0].second, "quokka");  // trimmed, as the search was
    ASSERT_TRUE(view.text());
    EXPECT_EQ(view.text()->text, "the quokka lives here");
    // The view gets the query as typed, spaces included; only the request to the browser is
    // trimmed.
    EXPECT_EQ(view.text()->query, "  quokka ");
    EXPECT_EQ(view.text()->positions, (std::vector<double>{0, 0.5, 1}));
    EXPECT_EQ(view.last().location->icon, favicon);
    EXPECT_EQ(sources.siteIcons().at("www.example.org"), favicon);

    // Another tab of the same site without details of its own has the site's icon at once.
    sources.previewTab(tab(8), query);
    // Icons are cached by host, not by tab. Without that cache tab 8 would start with the
    // browser's own icon, as tab 7 did.
    EXPECT_EQ(view.last().location->icon, favicon);
    // Back on tab 7: its details are cached, nothing is asked again.
    sources.previewTab(tab(7), {"  quokka ", {true, false}});
    EXPECT_EQ(view.text()->text, "the quokka lives here");
    // The count below also covers tab 8: going back to tab 7 before the delay ran out dropped its
    // pending fetch, so it never asked the browser.
    scheduler.advance(1);
    scheduler.settle();
    EXPECT_EQ(browser.detailRequests.size(), 1u);
}

TEST_F(PreviewSourcesTest, TabDetailsArrivingAfterTheSessionClosedChangeNothing) {
    browser.detailsByTab[7] = BrowserTabDetails{"late context", {0.2}, 1, std::make_shared<Image>(16, 16)};
    sources.previewTab(tab(7), query);
    scheduler.advance(PreviewSources::fetchDelay);
    scheduler.runMain();  // the request is on the browser queue now
    sources.reset();      // the session closes
    ASSERT_TRUE(view.cleared());
    // Taken after reset() has cleared the view, so that this clearing is not mistaken for a late
    // update.
    const std::size_t calls = view.calls.size();
    scheduler.settle();
    // The request did go out and was answered with a context and an icon, so the empty caches
    // below show that the answer was discarded.
    EXPECT_EQ(browser.detailRequests.size(), 1u);
    EXPECT_EQ(view.calls.size(), calls);
    EXPECT_TRUE(sources.tabDetails().empty());
    EXPECT_TRUE(sources.siteIcons().empty());
    EXPECT_EQ(sources.previewKey(), "");
}

TEST_F(PreviewSourcesTest, AWindowPictureArrivingAfterTheSessionClosedIsDropped) {
    sources.previewWindow(editorMatch(), true, query);
    scheduler.advance(PreviewSources::fetchDelay);
    scheduler.runMain();
    sources.reset();
    scheduler.settle();
    EXPECT_EQ(list.pictures.size(), 1u);
    // After reset() the late picture is not even cached, unlike after a mere change of selection,
    // where it is kept for a return to the window.
    EXPECT_TRUE(sources.windowImages().empty());
    EXPECT_TRUE(view.cleared());
}

TEST_F(PreviewSourcesTest, ClearingCancelsTheDelayedFetch) {
    sources.previewTab(tab(7), query);
    EXPECT_TRUE(sources.hasPendingFetch());
    sources.clear();
    EXPECT_FALSE(sources.hasPendingFetch());
    scheduler.advance(1);
    scheduler.settle();
    EXPECT_TRUE(browser.detailRequests.empty());
    EXPECT_TRUE(view.cleared());
}

TEST_F(PreviewSourcesTest, WorkInFlightOutlivingTheSourcesDoesNothing) {
    // A separate instance, since the fixture's own sources cannot be destroyed in the middle of a
    // test. It gets the same scheduler, windows and view.
    auto gone =
        std::make_unique<PreviewSources>(PreviewSources::Ports{scheduler, &others, &browser, desktopList()});
    gone->setView(&view);
    gone->previewWindow(editorMatch(), true, query);
    scheduler.advance(PreviewSources::fetchDelay);
    scheduler.runMain();
    // The capture is queued but has not run, so settle() runs it after its owner is gone. The view
    // is still alive, and a callback that reached it would raise the count.
    gone.reset();
    const std::size_t calls = view.calls.size();
    scheduler.settle();
    EXPECT_EQ(view.calls.size(), calls);
}

}  // namespace
}  // namespace zendrik
