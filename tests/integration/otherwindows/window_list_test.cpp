/*
 * Runs the X11 window list against real windows on a private desktop and checks what it reports,
 * the pictures it takes and the windows it brings forward. The suite's fixture keeps one desktop
 * with a covered terminal, a window on the second desktop and a minimised one; tests that restack
 * those windows put them back. Listings, pictures and activation all go through a port connected
 * to that display, while OwnWindow stands in for windows of this process. The later tests start
 * desktops of their own, for the case without a compositor, for Chromium and for activation.
 */
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "fakes/otherwindows/fake_windows.h"
#include "harness/test_desktop.h"
#include "otherwindows/other_windows.h"
#include "platform/x11/x11_window_list.h"
#include "results/list_model.h"

namespace zendrik {
namespace {

using testing::SampleWindow;
using testing::TestDesktop;
using namespace std::chrono_literals;

// Windows of this process: what Zendrik's bar and overlays are to the inventory.
class OwnWindow {
  public:
    // The window belongs to this connection, so the server removes it when the destructor
    // disconnects, and no separate destroy call is needed.
    OwnWindow(const std::string& display, int x, int y, int w, int h)
        : c_(xcb_connect(display.c_str(), nullptr)) {
        xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        window_ = xcb_generate_id(c_);
        // xcb takes the values in the order of the mask's bits, not by name: the background pixel
        // first, then the 1 for override-redirect. That flag keeps the window manager from
        // placing, framing or restacking the window.
        uint32_t values[] = {0x00e0e0e0u, 1};
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, s->root, static_cast<int16_t>(x),
                          static_cast<int16_t>(y), static_cast<uint16_t>(w), static_cast<uint16_t>(h), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(c_, window_);
        // The reply is of no interest. Waiting for it sends the queued requests and makes sure the
        // server has handled the create and map before the constructor returns, so a listing over
        // another connection already sees the window.
        free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }
    ~OwnWindow() { xcb_disconnect(c_); }
    std::uint32_t id() const { return window_; }

  private:
    xcb_connection_t* c_;
    xcb_window_t window_ = 0;
};

// Polls every 50 ms and asks once more after the deadline. The condition therefore runs at least
// once, even with a timeout of zero, and a change during the last sleep still counts.
bool waitUntil(std::chrono::milliseconds timeout, const std::function<bool()>& ok) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (ok()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return ok();
}

// The pointer goes into the caller's list and is good only while that list lives unchanged; an
// absent window gives null.
const ListedWindow* byID(const std::vector<ListedWindow>& list, std::uint32_t id) {
    auto it = std::find_if(list.begin(), list.end(), [&](const ListedWindow& w) { return w.windowID == id; });
    return it == list.end() ? nullptr : &*it;
}

// The list runs from front to back, so a smaller index is nearer the viewer. An absent window
// gives the list's size, which would pass for the hindmost, so the test first makes sure that its
// windows are listed.
std::size_t position(const std::vector<ListedWindow>& list, std::uint32_t id) {
    return static_cast<std::size_t>(
        std::find_if(list.begin(), list.end(), [&](const ListedWindow& w) { return w.windowID == id; }) -
        list.begin());
}

// One desktop for the suite: a large xterm in front of a smaller one it covers completely, a GTK
// window on the second desktop and a minimised one.
class WindowList : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        desk = new TestDesktop();
        desk->exportEnvironment();
        // Both terminals start near the corner, and 120 by 40 characters from 0, 0 contain the 50
        // by 12 placed at 60, 60. The covered one's yellow background lets the picture test tell
        // the two apart by colour.
        front = desk->startXterm({.file = desk->writeFile("front.txt", "the window in front\n"),
                                  .x = 0,
                                  .y = 0,
                                  .columns = 120,
                                  .rows = 40,
                                  .title = "front xterm"});
        covered = desk->startXterm({.file = desk->writeFile("covered.txt", "quokka behind\n"),
                                    .x = 60,
                                    .y = 60,
                                    .columns = 50,
                                    .rows = 12,
                                    .title = "covered xterm",
                                    .background = "lightyellow"});
        // Sets the stacking that the tests expect. Whoever changes it in a test has to restore it,
        // as the next test finds the same windows.
        desk->raiseAbove(front.window, covered.window);
        away =
            desk->startGtkTextWindow({.lines = {"walrus colony"}, .title = "away gtk", .x = 1000, .y = 100});
        desk->moveToDesktop(away.window, 1);
        minimised = desk->startGtkTextWindow(
            {.lines = {"narwhal pod"}, .title = "minimised gtk", .x = 1100, .y = 200});
        desk->iconify(minimised.window);
    }
    static void TearDownTestSuite() {
        delete desk;
        desk = nullptr;
    }
    static inline TestDesktop* desk = nullptr;
    static inline SampleWindow front, covered, away, minimised;
};

TEST_F(WindowList, ListsManagedWindowsFrontToBackWithWhereAndWhoseTheyAre) {
    // Created before the listing is taken and kept to the end of the test, so that it is on the
    // display while the port looks.
    OwnWindow own(desk->display(), 1500, 500, 300, 200);
    x11::X11WindowList port(desk->display());
    ASSERT_EQ(port.error(), "");
    auto list = port.windows();
    ASSERT_TRUE(list);
    const ListedWindow* f = byID(*list, front.window);
    const ListedWindow* c = byID(*list, covered.window);
    const ListedWindow* a = byID(*list, away.window);
    const ListedWindow* m = byID(*list, minimised.window);
    const ListedWindow* o = byID(*list, own.id());
    // The checks below follow these pointers, so the test must stop here if one is null.
    ASSERT_TRUE(f && c && a && m && o);

    // The override-redirect window was mapped last and lies in front, then come the two terminals
    // as the setup stacked them.
    EXPECT_LT(position(*list, own.id()), position(*list, front.window));
    EXPECT_LT(position(*list, front.window), position(*list, covered.window));
    EXPECT_EQ(c->pid, covered.pid);
    EXPECT_EQ(c->appName, "XTerm");
    EXPECT_EQ(c->title, "covered xterm");
    EXPECT_EQ(c->layer, 0);
    EXPECT_TRUE(c->onScreen);
    EXPECT_DOUBLE_EQ(c->alpha, 1);
    const testing::WindowGeometry g = desk->geometry(covered.window);
    // The frame is the client area, equal to the geometry the desktop reports; bounds also takes
    // in the window manager's decoration and so must be taller.
    EXPECT_EQ(c->frame, (Rect{double(g.x), double(g.y), double(g.width), double(g.height)}));
    EXPECT_TRUE(c->bounds.contains(c->frame));  // the frame adds the title bar
    EXPECT_GT(c->bounds.height, c->frame.height);

    EXPECT_FALSE(a->onScreen);  // on the second desktop
    EXPECT_EQ(a->title, "away gtk");
    EXPECT_EQ(a->pid, away.pid);
    EXPECT_FALSE(m->onScreen);  // minimised
    EXPECT_EQ(m->layer, 0);

    // OwnWindow sets no properties, so the port cannot have read this process id from one that the
    // window itself supplied.
    EXPECT_EQ(o->pid, getpid());
    EXPECT_GT(o->layer, 0);  // override-redirect
    EXPECT_TRUE(o->onScreen);
}

TEST_F(WindowList, ACoveredWindowsPictureShowsItsOwnContent) {
    x11::X11WindowList port(desk->display());
    auto picture = port.picture(covered.window);
    ASSERT_TRUE(picture);
    const testing::WindowGeometry g = desk->geometry(covered.window);
    // The picture has the client area's size, without decorations, and at a pixel scale of 1 that
    // is the same number of pixels.
    EXPECT_EQ(picture->image->width, g.width);
    EXPECT_EQ(picture->image->height, g.height);
    EXPECT_EQ(picture->frame, (Rect{double(g.x), double(g.y), double(g.width), double(g.height)}));
    EXPECT_DOUBLE_EQ(picture->pixelScale, 1);
    // Mostly light yellow (255, 255, 224), not the white terminal in front of it.
    int yellow = 0, total = 0;
    const Image& im = *picture->image;
    // Every seventh pixel in both directions is enough for a share. The total is counted in the
    // loop, which saves working out the rounding at the edges.
    for (int y = 0; y < im.height; y += 7)
        for (int x = 0; x < im.width; x += 7, ++total) {
            const std::uint8_t* p = im.row(y) + 4 * x;  // B, G, R, A
            if (p[0] == 224 && p[1] == 255 && p[2] == 255) ++yellow;
        }
    // Text and other marks may take up some samples, so more than 80 per cent suffices: of 1000
    // samples, at least 801 have to be yellow.
    EXPECT_GT(yellow, total * 8 / 10);
    // The port gives no picture for a window on another desktop or a minimised one, where
    // accessibility has to supply the text.
    EXPECT_FALSE(port.picture(away.window));
    EXPECT_FALSE(port.picture(minimised.window));
    EXPECT_FALSE(port.picture(0x7fffff));  // no such window
}

TEST_F(WindowList, TheCoveredInventoryFindsTheCoveredXtermAndIgnoresOurOwnWindows) {
    x11::X11WindowList port(desk->display());
    fakes::FakeWindowText text;  // reading is the recognition's and accessibility's business
    OtherWindows windows(&port, &text);
    auto readings = windows.collectCoveredNow();
    const std::string id = std::to_string(covered.window);
    std::vector<std::string> debug = windows.coveredDebug();
    // Captures debug by reference, so after the second collection the same helper searches the new
    // lines.
    auto has = [&](const std::string& line) {
        return std::find(debug.begin(), debug.end(), line) != debug.end();
    };
    EXPECT_TRUE(has("XTerm #" + id + ": 100% covered")) << ::testing::PrintToString(debug);
    EXPECT_TRUE(has("XTerm #" + std::to_string(front.window) + ": not covered"));
    EXPECT_TRUE(has("wanted 1, found in the window list 1"));
    // One recognition was asked for, that of the covered terminal; the front one is left to the
    // reading of the screen.
    ASSERT_EQ(text.recognitions.size(), 1u);

    // A window that only our own windows hide is not covered.
    desk->raiseAbove(covered.window, front.window);
    // Spans the whole left monitor, over both terminals. The covered xterm now lies above the
    // front one, so nothing but this process's own window hides it.
    OwnWindow bar(desk->display(), 0, 0, 1920, 1080);
    // The readings are dropped: the call is made for the fresh debug lines it leaves behind.
    windows.collectCoveredNow();
    debug = windows.coveredDebug();
    EXPECT_TRUE(has("XTerm #" + id + ": not covered")) << ::testing::PrintToString(debug);
    EXPECT_FALSE(has("wanted 1, found in the window list 1"));
    // The fixture's windows are shared, so the stacking from the setup is put back for whichever
    // test comes next.
    desk->raiseAbove(front.window, covered.window);
}

TEST_F(WindowList, WindowsThatChangeWhileTheyAreReadNeverBreakTheConnection) {
    x11::X11WindowList port(desk->display());
    std::vector<SampleWindow> victims;
    // Three terminals at x 300, 340 and 380, one for each kind of change: the first is resized,
    // the second moves between desktops and the third is closed. All are given the same file.
    for (int i = 0; i < 3; ++i)
        victims.push_back(desk->startXterm({.file = desk->writeFile("v.txt", "victim\n"),
                                            .x = 300 + 40 * i,
                                            .y = 300,
                                            .columns = 40,
                                            .rows = 10}));
    std::atomic<bool> stop{false};
    // Written by the reader thread. Mismatches are counted there and judged after the join, so the
    // loop keeps running whatever it meets.
    std::atomic<int> pictures{0}, inconsistent{0}, listings{0};
    std::thread reader([&] {
        while (!stop) {
            auto list = port.windows();
            if (list) ++listings;
            for (const SampleWindow& v : victims) {
                // No picture is an acceptable answer, since the window may be on the other desktop
                // or gone at that moment.
                if (auto p = port.picture(v.window)) {
                    ++pictures;
                    // Size and pixels come from a window that may be resized in between. A picture
                    // that mixed the old size with the new one would show up as a mismatch here.
                    if (p->image->width != static_cast<int>(p->frame.width) ||
                        p->image->height != static_cast<int>(p->frame.height))
                        ++inconsistent;
                }
            }
        }
    });
    // Widths go from 300 to 559 and heights from 200 to 361. The second terminal ends on desktop
    // 1, as the last round is 7, and is fetched back at the end of the test.
    for (int round = 0; round < 8; ++round) {
        desk->resize(victims[0].window, 300 + 37 * round, 200 + 23 * round);
        desk->moveToDesktop(victims[1].window, round % 2);
        std::this_thread::sleep_for(20ms);
    }
    desk->stop(victims[2].pid);  // closes while it may be read
    // Gives the reader time to ask for the closed window a few more times before it is stopped.
    std::this_thread::sleep_for(200ms);
    stop = true;
    reader.join();
    // This thread turns to the port only after the join, so the two never use it at once.
    EXPECT_EQ(port.error(), "");
    // Without a listing and a picture, the zero mismatches below would prove nothing.
    EXPECT_GT(listings.load(), 0);
    EXPECT_GT(pictures.load(), 0);
    EXPECT_EQ(inconsistent.load(), 0);
    // The window manager takes the closed window off its list a moment after the client went (a
    // while on a loaded machine).
    std::optional<std::vector<ListedWindow>> after;
    EXPECT_TRUE(waitUntil(20s, [&] {
        // Kept outside the lambda so that the last listing can be checked below; it is empty if
        // that listing failed.
        after = port.windows();
        return after && !byID(*after, victims[2].window);
    })) << "the closed window is still listed";
    ASSERT_TRUE(after);
    // A picture from the resized terminal shows that the connection still works after all the
    // changes.
    EXPECT_TRUE(port.picture(victims[0].window));
    desk->moveToDesktop(victims[1].window, 0);
}

}  // namespace
}  // namespace zendrik

namespace zendrik {
namespace {

TEST(WindowListWithoutCompositor, ACoveredWindowStillHasItsPicture) {
    TestDesktop desk({.compositor = TestDesktop::Compositor::none});
    auto front = desk.startXterm({.file = desk.writeFile("f.txt", "front\n"), .columns = 100, .rows = 30});
    auto back = desk.startXterm({.file = desk.writeFile("b.txt", "back\n"),
                                 .x = 40,
                                 .y = 40,
                                 .columns = 30,
                                 .rows = 8,
                                 .background = "lightyellow"});
    desk.raiseAbove(front.window, back.window);
    x11::X11WindowList port(desk.display());
    auto picture = port.picture(back.window);
    ASSERT_TRUE(picture);
    const Image& im = *picture->image;
    // One sample, in the middle row and five pixels in from the right edge, away from the short
    // word at the top left, so it should be plain background. A pixel has four bytes: in a picture
    // 200 wide this is x 195, byte 780 of the row.
    const std::uint8_t* p = im.row(im.height / 2) + 4 * (im.width - 5);
    EXPECT_EQ(p[0], 224);
    EXPECT_EQ(p[1], 255);
    EXPECT_EQ(p[2], 255);
}

// Debian's Chromium as the desktop shows it: named by its desktop entry, its class what its
// windows carry, and both known as a browser whose tabs the bridge reports.
TEST(WindowListChromium, DebiansChromiumIsKnownAsABrowser) {
    // Needs an installed browser; without one the test is reported as skipped and no desktop is
    // started.
    if (access("/usr/bin/chromium", X_OK) != 0) GTEST_SKIP() << "no Chromium";
    TestDesktop desk;
    const std::string url = "file://" + desk.writeFile("page.html", "<title>Plain page</title><p>text</p>");
    // The profile lies in the desktop's own folder, apart from any the user has. The title waited
    // for contains the page's title, so the window is returned once the page has given it its
    // name. A browser can be slow to start, hence the 60 seconds.
    auto browser = desk.startApp(
        {"/usr/bin/chromium", "--no-sandbox", "--user-data-dir=" + desk.tempDir() + "/chromium",
         "--no-first-run", "--no-default-browser-check", "--disable-gpu", "--password-store=basic",
         "--disable-background-networking", "--disable-component-update", "--disable-sync",
         "--window-position=100,80", "--window-size=800,600", url},
        "Plain page - Chromium", 60s);
    x11::X11WindowList port(desk.display());
    ASSERT_EQ(port.error(), "");
    auto list = port.windows();
    ASSERT_TRUE(list);
    const ListedWindow* w = byID(*list, browser.window);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->appName, "Chromium Web Browser");
    EXPECT_EQ(w->windowClass, "Chromium");
    EXPECT_TRUE(ResultList::isBrowser(w->appName, w->windowClass));
    EXPECT_TRUE(ResultList::isBrowser("", w->windowClass));  // an entry of another name, or none
}

}  // namespace
}  // namespace zendrik

namespace zendrik {
namespace {

// Reads the focus from the root window over a connection of its own, so the activation test does
// not have to take the port's word for it. A missing property or a failed request gives 0.
std::uint32_t activeWindow(const std::string& display) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    // The 1 means that the atom is looked up but not created, and 18 is the length of the name,
    // which xcb does not measure itself.
    auto* a = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, 18, "_NET_ACTIVE_WINDOW"), nullptr);
    std::uint32_t out = 0;
    if (a) {
        // The length counts units of 32 bits, so 1 asks for four bytes, a single window id.
        auto* r = xcb_get_property_reply(c, xcb_get_property(c, 0, s->root, a->atom, XCB_ATOM_WINDOW, 0, 1),
                                         nullptr);
        // An absent property still gets a reply, with no value in it, so the length is checked
        // before the value is read.
        if (r && xcb_get_property_value_length(r) == 4)
            out = *static_cast<std::uint32_t*>(xcb_get_property_value(r));
        std::free(r);
    }
    std::free(a);
    xcb_disconnect(c);
    return out;
}

// Bringing a window forward as the list does: one on the other desktop switches the desktop to it,
// a minimised one comes back; either gets the focus.
TEST(WindowListActivate, BringsAWindowFromAnotherDesktopAndOutOfTheDock) {
    TestDesktop desk;
    auto here = desk.startXterm({.file = desk.writeFile("here.txt", "here\n"), .title = "here"});
    auto away = desk.startGtkTextWindow({.lines = {"walrus colony"}, .title = "away", .x = 400, .y = 100});
    desk.moveToDesktop(away.window, 1);
    auto docked = desk.startGtkTextWindow({.lines = {"narwhal pod"}, .title = "docked", .x = 500, .y = 200});
    desk.iconify(docked.window);
    // If the second desktop were current already, the switch checked below would show nothing.
    ASSERT_EQ(desk.currentDesktop(), 0);
    x11::X11WindowList port(desk.display());
    ASSERT_EQ(port.error(), "");
    // A failed listing and an unlisted window both count as not visible, so waiting on this simply
    // tries again.
    auto visible = [&](std::uint32_t id) {
        auto list = port.windows();
        const ListedWindow* w = list ? byID(*list, id) : nullptr;
        return w && w->onScreen;
    };
    ASSERT_FALSE(visible(away.window));
    ASSERT_FALSE(visible(docked.window));

    EXPECT_TRUE(port.activate(away.window));
    // activate() only asks for the change; the window manager carries it out in its own time, so
    // the result is polled for up to ten seconds.
    EXPECT_TRUE(waitUntil(10s, [&] { return desk.currentDesktop() == 1 && visible(away.window); }))
        << "desktop " << desk.currentDesktop();
    EXPECT_TRUE(waitUntil(10s, [&] { return activeWindow(desk.display()) == away.window; }));

    EXPECT_TRUE(port.activate(docked.window));
    // This window was minimised on desktop 0 while desktop 1 is current by now. The test asks that
    // it shows and has the focus, not on which desktop that happens.
    EXPECT_TRUE(waitUntil(10s, [&] { return visible(docked.window); })) << "still minimised";
    EXPECT_TRUE(waitUntil(10s, [&] { return activeWindow(desk.display()) == docked.window; }));
    EXPECT_FALSE(port.activate(0x7ffffff));  // a window that does not exist
    EXPECT_GT(here.window, 0u);
}

}  // namespace
}  // namespace zendrik
