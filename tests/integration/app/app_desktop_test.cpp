#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "app/zendrik_app.h"
#include "base/geometry.h"
#include "harness/test_desktop.h"
#include "platform/input/x11_connection.h"

using namespace std::chrono_literals;
using zendrik::testing::TestDesktop;
using zendrik::testing::TestDesktopOptions;

namespace {

using namespace zendrik::testing;

struct Variant {
    TestDesktopOptions::Compositor compositor;
    bool tray;
};

class AppDesktop : public ::testing::TestWithParam<Variant> {};

}  // namespace

// The whole road of a search on the second monitor: the hot key opens the bar under the pointer,
// typing highlights the word where the xterm shows it, Return steps, Escape gives the focus back,
// a second start hands over, Alt+Return moves the pointer to the match.
TEST_P(AppDesktop, SearchesTheXtermOnTheSecondMonitor) {
    TestDesktop desk({.compositor = GetParam().compositor});
    if (GetParam().tray) {
        desk.spawn({"trayer", "--edge", "top", "--align", "right", "--height", "22", "--widthtype", "request",
                    "--SetDockType", "true", "--SetPartialStrut", "true", "--monitor", "1"});
    }
    auto file = desk.writeFile("words.txt", "zebra crossing ahead\nthe zebra stops here\n");
    auto term = desk.startXterm({.file = file, .x = 2100, .y = 300, .title = "words", .fontSize = 14});
    zendrik::input::Connection conn(desk.display().c_str());
    ASSERT_TRUE(conn.ok());
    // The tray's panel takes the top of the work area once it is mapped.
    if (GetParam().tray) {
        EXPECT_TRUE(waitUntil(10s, [&] { return workAreaTop(conn.get()) > 0; }));
    }
    desk.run({"xdotool", "windowactivate", "--sync", std::to_string(term.window)});
    desk.run({"xdotool", "mousemove", "2500", "700"});

    Zendrik app{desk};
    app.start();
    const std::uint32_t bar = app.openWithHotKey();
    ASSERT_NE(bar, 0u) << "the hot key did not open the bar";
    const auto g = desk.geometry(bar);
    EXPECT_EQ(g.width, 540);
    EXPECT_EQ(g.height, 52);
    EXPECT_EQ(g.x, 1920 + (1920 - 540) / 2);       // centred on the right monitor
    EXPECT_EQ(g.y, workAreaTop(conn.get()) + 12);  // 12 points under the top of the work area

    // Typing: the current match (orange) sits on the first line's word, the other one (yellow)
    // on the second line, both inside the xterm.
    desk.run({"xdotool", "type", "--delay", "30", "zebra"});
    const auto tg = desk.geometry(term.window);
    Highlights h;
    ASSERT_TRUE(waitUntil(30s, [&] {
        h = highlightsIn(conn.get(), tg);
        return !h.current.empty() && !h.ordinary.empty();
    })) << "no highlight boxes over the xterm";
    EXPECT_LT(h.current.cy(), h.ordinary.cy()) << "the first line's match should be current";
    EXPECT_LT(h.current.x1 - h.current.x0, 120) << "the current box is wider than the word";
    EXPECT_LT(h.current.cx(), tg.x + 120) << "the first line's zebra starts the line";
    EXPECT_GT(h.ordinary.cx(), h.current.cx()) << "the second line's zebra is its second word";

    // Return steps to the second match.
    const Highlights before = h;
    desk.run({"xdotool", "key", "Return"});
    ASSERT_TRUE(waitUntil(5s, [&] {
        h = highlightsIn(conn.get(), tg);
        return !h.current.empty() && h.current.cy() > before.current.cy() + 8;
    })) << "Return did not move the current match to the second line";

    // Escape closes the bar and the xterm has the focus again.
    desk.run({"xdotool", "key", "Escape"});
    EXPECT_TRUE(waitUntil(5s, [&] { return desk.findWindow("Zendrik Search") == 0; }))
        << "Escape left the bar open";
    EXPECT_TRUE(waitUntil(5s, [&] { return activeWindow(conn.get()) == term.window; }))
        << "the focus did not go back to the xterm";

    // A second start asks the running one to open the search, and exits at once.
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(desk.run(app.command(), 15s), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
    EXPECT_TRUE(waitUntil(5s, [&] { return desk.findWindow("Zendrik Search") != 0; }))
        << "the hand-over opened no bar";

    // Alt+Return closes the bar and puts the pointer on the current match.
    // Wait until the current box stands still (the scan is done and the pop is over).
    ASSERT_TRUE(waitUntil(30s, [&] {
        const Highlights a = highlightsIn(conn.get(), tg);
        std::this_thread::sleep_for(400ms);
        h = highlightsIn(conn.get(), tg);
        return !h.current.empty() && a.current.x0 == h.current.x0 && a.current.y0 == h.current.y0 &&
               a.current.x1 == h.current.x1 && a.current.y1 == h.current.y1;
    }));
    desk.run({"xdotool", "key", "alt+Return"});
    zendrik::Point p;
    EXPECT_TRUE(waitUntil(5s,
                          [&] {
                              p = pointerAt(conn.get());
                              return h.current.contains(static_cast<int>(p.x), static_cast<int>(p.y), 4);
                          }))
        << "the pointer (" << p.x << ", " << p.y << ") is not on the current match (" << h.current.x0 << ", "
        << h.current.y0 << " – " << h.current.x1 << ", " << h.current.y1 << ")";
    EXPECT_TRUE(waitUntil(5s, [&] { return desk.findWindow("Zendrik Search") == 0; }));
}

INSTANTIATE_TEST_SUITE_P(Desktops, AppDesktop,
                         ::testing::Values(Variant{TestDesktopOptions::Compositor::picom, true},
                                           Variant{TestDesktopOptions::Compositor::none, false}),
                         [](const auto& info) {
                             return info.param.tray ? std::string("picomWithTray")
                                                    : std::string("plainWithoutTray");
                         });

// Another client holds Ctrl+Alt+F: Zendrik starts all the same and still opens from a second start.
TEST(AppDesktopHotKey, TakenCombinationDoesNotStopStartUp) {
    TestDesktop desk({.compositor = TestDesktopOptions::Compositor::none});
    zendrik::input::Connection holder(desk.display().c_str());
    ASSERT_TRUE(holder.ok());
    xcb_key_symbols_t* syms = xcb_key_symbols_alloc(holder.get());
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(syms, 'f');
    ASSERT_NE(codes, nullptr);
    const xcb_window_t root = zendrik::input::rootWindow(holder.get());
    for (int extra :
         {0, int(XCB_MOD_MASK_LOCK), int(XCB_MOD_MASK_2), int(XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2)})
        xcb_grab_key(holder.get(), 1, root,
                     static_cast<std::uint16_t>(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | extra), codes[0],
                     XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    free(codes);
    xcb_key_symbols_free(syms);
    free(xcb_get_input_focus_reply(holder.get(), xcb_get_input_focus(holder.get()), nullptr));

    Zendrik app{desk};
    const pid_t pid = app.start();
    // The running instance answers a second start: it did not die on the refused grab.
    EXPECT_EQ(desk.run(app.command(), 15s), 0);
    EXPECT_TRUE(waitUntil(5s, [&] { return desk.findWindow("Zendrik Search") != 0; }));
    EXPECT_EQ(kill(pid, 0), 0);
}

// `zendrik --find` scans every display once and prints each match with its boxes in root-window
// pixels (top-left origin): the word is found inside the xterm's geometry on either monitor, and a
// word that is nowhere gives exit status 1.
TEST(AppDesktopFind, FindsTheWordInsideTheXtermOnEitherMonitor) {
    TestDesktop desk;
    auto leftFile = desk.writeFile("left.txt", "the quick zebra jumps\n");
    auto rightFile = desk.writeFile("right.txt", "a giraffe sleeps here\n");
    auto left = desk.startXterm({.file = leftFile, .x = 200, .y = 150, .title = "left", .fontSize = 14});
    auto right = desk.startXterm({.file = rightFile, .x = 2300, .y = 600, .title = "right", .fontSize = 14});
    Zendrik app{desk};
    desk.run({"/bin/mkdir", "-p", app.home + "/config"});
    auto find = [&](const std::string& word, const std::string& out) {
        auto cmd = app.command();
        cmd.insert(cmd.end() - 1, {"/bin/sh", "-c", "exec \"$0\" --find \"$1\" >\"$2\""});
        cmd.push_back(word);
        cmd.push_back(out);
        return desk.run(cmd, 60s);
    };
    for (const auto& [word, term] :
         {std::pair{std::string("zebra"), left}, std::pair{std::string("giraffe"), right}}) {
        const std::string out = desk.tempDir() + "/" + word + ".json";
        ASSERT_EQ(find(word, out), 0) << word;
        std::ifstream in(out);
        std::string line;
        ASSERT_TRUE(std::getline(in, line)) << word;
        const auto m = nlohmann::json::parse(line);
        const auto b = m.at("boxes").at(0);
        const double x = b[0], y = b[1], w = b[2], h = b[3];
        const auto g = desk.geometry(term.window);
        EXPECT_GE(x, g.x) << line;
        EXPECT_LE(x + w, g.x + g.width) << line;
        EXPECT_GE(y, g.y) << line;
        EXPECT_LE(y + h, g.y + g.height) << line;
        EXPECT_NE(m.at("text").get<std::string>().find(word), std::string::npos) << line;
    }
    EXPECT_EQ(find("xylophonist", desk.tempDir() + "/none.json"), 1);
}

// Alive and not a zombie waiting for its parent.
bool running(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(stat)), {});
    const auto paren = all.rfind(')');
    return paren != std::string::npos && paren + 2 < all.size() && all[paren + 2] != 'Z';
}

// Two starts at the same moment: exactly one becomes the instance, the other hands over and exits;
// a later start still reaches the one that runs.
TEST(AppDesktopInstance, SimultaneousStartsLeaveOneInstance) {
    TestDesktop desk({.compositor = TestDesktopOptions::Compositor::none});
    Zendrik app{desk};
    desk.run({"/bin/mkdir", "-p", app.home + "/config"});
    const pid_t a = desk.spawn(app.command());
    const pid_t b = desk.spawn(app.command());
    EXPECT_TRUE(waitUntil(15s, [&] { return running(a) != running(b); })) << "both starts are still running";
    EXPECT_TRUE(running(a) || running(b));
    EXPECT_TRUE(waitUntil(5s, [&] { return desk.findWindow("Zendrik Search") != 0; }));
    EXPECT_EQ(desk.run(app.command(), 15s), 0);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(running(a) != running(b));
}

// A click on another window while the bar is open closes the bar, and the clicked window keeps
// the focus: the session does not hand it back to the window the bar was opened over.
TEST(AppDesktopFocus, ClickOnAnotherWindowKeepsItsFocus) {
    TestDesktop desk({.compositor = TestDesktopOptions::Compositor::none});
    auto file = desk.writeFile("words.txt", "some words here\n");
    auto first = desk.startXterm({.file = file, .x = 100, .y = 200, .title = "first"});
    auto second = desk.startXterm({.file = file, .x = 1000, .y = 500, .title = "second"});
    zendrik::input::Connection conn(desk.display().c_str());
    ASSERT_TRUE(conn.ok());
    desk.run({"xdotool", "windowactivate", "--sync", std::to_string(first.window)});
    desk.run({"xdotool", "mousemove", "400", "300"});

    Zendrik app{desk};
    app.start();
    ASSERT_NE(app.openWithHotKey(), 0u);
    const auto g = desk.geometry(second.window);
    desk.run({"xdotool", "mousemove", std::to_string(g.x + g.width / 2), std::to_string(g.y + g.height / 2),
              "mousedown", "1", "sleep", "0.08", "mouseup", "1"});
    EXPECT_TRUE(waitUntil(5s, [&] { return app.bar() == 0; })) << "the click left the bar open";
    EXPECT_TRUE(waitUntil(5s, [&] { return activeWindow(conn.get()) == second.window; }))
        << "the clicked window did not get the focus";
    // Nothing hands the focus back later either.
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(activeWindow(conn.get()), second.window)
        << "the focus went back to the first window (" << first.window << "); Zendrik's log:\n"
        << app.log();
}

struct BarLook {
    const char* name;
    TestDesktopOptions::Compositor compositor;
    bool compositorQuits;  // the compositing manager goes away after a first session
};

void PrintTo(const BarLook& look, std::ostream* os) {
    *os << look.name;
}

class AppDesktopBar : public ::testing::TestWithParam<BarLook> {};

// What the screen shows around the open bar: without a compositing manager (also when it went
// away while Zendrik ran) its rounded corners show the desktop behind them, not black squares,
// and it has no shadow; with one, a soft shadow darkens the desktop just below it.
TEST_P(AppDesktopBar, RoundedCornersAndShadow) {
    TestDesktop desk({.compositor = GetParam().compositor});
    zendrik::input::Connection conn(desk.display().c_str());
    ASSERT_TRUE(conn.ok());
    desk.run({"xdotool", "mousemove", "900", "600"});
    // The bar will open centred on the left monitor, 12 points under its top.
    const WindowGeometry around{690 - 40, 0, 540 + 80, 12 + 52 + 40};
    std::vector<std::array<int, 3>> before;
    forEachPixel(conn.get(), around, [&](int, int, int r, int g, int b) { before.push_back({r, g, b}); });
    auto at = [&](const std::vector<std::array<int, 3>>& px, int x, int y) {
        return px[static_cast<std::size_t>((y - around.y) * around.width + (x - around.x))];
    };
    auto brightness = [](const std::array<int, 3>& p) { return p[0] + p[1] + p[2]; };

    Zendrik app{desk};
    app.start();
    ASSERT_NE(app.openWithHotKey(), 0u);
    if (GetParam().compositorQuits) {
        pressKey(desk, "Escape");
        ASSERT_TRUE(waitUntil(5s, [&] { return app.bar() == 0; }));
        desk.stopCompositor();
        std::this_thread::sleep_for(300ms);
        ASSERT_NE(app.openWithHotKey(), 0u);
    }
    const auto g = desk.geometry(app.bar());
    ASSERT_EQ(g.x, 690);
    ASSERT_EQ(g.y, 12);
    const bool compositing =
        GetParam().compositor != TestDesktopOptions::Compositor::none && !GetParam().compositorQuits;
    const int sx = g.x + g.width / 2, sy = g.y + g.height + 4;  // just below the bar's middle
    std::vector<std::array<int, 3>> after;
    auto capture = [&] {
        after.clear();
        forEachPixel(conn.get(), around, [&](int, int, int r, int gr, int b) {
            after.push_back({r, gr, b});
        });
    };
    // The fade-in ends and, with a compositing manager, the shadow appears (late on a busy
    // machine): the picture comes to rest, two looks a quarter of a second apart alike.
    capture();
    waitUntil(20s, [&] {
        const auto last = after;
        std::this_thread::sleep_for(250ms);
        capture();
        return after == last &&
               (!compositing || brightness(at(after, sx, sy)) < brightness(at(before, sx, sy)) - 15);
    });
    // The very corner pixels lie outside the rounded rectangle (radius 18).
    for (const auto& [x, y] : {std::pair{g.x + 1, g.y + 1}, std::pair{g.x + g.width - 2, g.y + 1},
                               std::pair{g.x + 1, g.y + g.height - 2}}) {
        const auto was = at(before, x, y), is = at(after, x, y);
        if (compositing)
            EXPECT_GE(brightness(is), brightness(was) / 2) << "a dark corner at " << x << "," << y;
        else
            EXPECT_EQ(is, was) << "the corner at " << x << "," << y << " does not show the desktop";
    }
    if (compositing)
        EXPECT_LT(brightness(at(after, sx, sy)), brightness(at(before, sx, sy)) - 15)
            << "no shadow below the bar";
    else
        EXPECT_EQ(at(after, sx, sy), at(before, sx, sy)) << "something drawn below the bar";
}

INSTANTIATE_TEST_SUITE_P(Compositors, AppDesktopBar,
                         ::testing::Values(BarLook{"none", TestDesktopOptions::Compositor::none, false},
                                           BarLook{"picom", TestDesktopOptions::Compositor::picom, false},
                                           BarLook{"picomQuits", TestDesktopOptions::Compositor::picom,
                                                   true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The windows titled "Zendrik" large enough to be a message box (the tray icon carries the name
// too).
int messageBoxes(TestDesktop& desk) {
    const std::string out = desk.tempDir() + "/boxes.txt";
    desk.run({"/bin/sh", "-c", "xdotool search --onlyvisible --name '^Zendrik$' > '" + out + "'"});
    std::ifstream in(out);
    int n = 0;
    for (std::string id; std::getline(in, id);) {
        const auto g = desk.geometry(static_cast<std::uint32_t>(std::stoul(id)));
        if (g.width > 100 && g.height > 50) ++n;
    }
    return n;
}

class AppDesktopSaveScan : public ::testing::TestWithParam<bool> {};

// "Save Last Scan to Desktop" from the tray menu, twice: the files are on the Desktop, and it is
// said once, as a desktop notification the second save replaces (or, without a notification
// server, as the tray's message), never in stacked message boxes.
TEST_P(AppDesktopSaveScan, SaysItOnce) {
    const bool server = GetParam();
    TestDesktop desk({.compositor = TestDesktopOptions::Compositor::none});
    desk.spawn({"trayer", "--edge", "top", "--align", "right", "--height", "22", "--widthtype", "request",
                "--SetDockType", "true", "--SetPartialStrut", "true", "--monitor", "1"});
    const std::string log = desk.tempDir() + "/notifications.log", ready = desk.tempDir() + "/server.ready";
    if (server) {
        desk.spawn({"/usr/bin/python3", ZENDRIK_SOURCE_DIR "/tests/integration/app/notification_server.py",
                    log, ready});
        ASSERT_TRUE(waitUntil(15s, [&] { return std::filesystem::exists(ready); }))
            << "no notification server";
    }
    auto file = desk.writeFile("words.txt", "some words to save\n");
    desk.startXterm({.file = file, .x = 200, .y = 200});
    desk.run({"xdotool", "mousemove", "600", "400"});
    Zendrik app{desk};
    app.start();
    ASSERT_NE(app.openWithHotKey(), 0u);
    // The scan has its images once the first display is captured.
    ASSERT_TRUE(waitUntil(30s, [&] { return app.log().find("display 1 captured in") != std::string::npos; }))
        << app.log();
    pressKey(desk, "Escape");
    ASSERT_TRUE(waitUntil(5s, [&] { return app.bar() == 0; }));

    // The tray's icon: the one child of trayer's panel, at the right end of the right monitor.
    zendrik::input::Connection conn(desk.display().c_str());
    ASSERT_TRUE(conn.ok());
    const std::string text = app.home + "/Desktop/Zendrik-Scan.txt",
                      picture = app.home + "/Desktop/Zendrik-Scan-0.png";
    for (int save = 1; save <= 2; ++save) {
        std::filesystem::remove(text);
        std::filesystem::remove(picture);
        // The menu is open once it holds the keyboard.
        EXPECT_TRUE(waitUntil(20s,
                              [&] {
                                  desk.run({"xdotool", "mousemove", "3828", "11", "click", "3"});
                                  return waitUntil(5s, [&] { return keyboardGrabbed(conn.get()); });
                              }))
            << "save " << save << ": the tray's menu did not open";
        desk.run({"xdotool", "key", "--delay", "80", "Down", "Down", "Down", "Return"});
        if (server) {
            EXPECT_TRUE(waitUntil(20s,
                                  [&] {
                                      std::ifstream in(log);
                                      int lines = 0;
                                      for (std::string l; std::getline(in, l);) ++lines;
                                      return lines == save;
                                  }))
                << "save " << save << " said nothing through the notification server";
        }
        EXPECT_TRUE(
            waitUntil(20s, [&] { return std::filesystem::exists(text) && std::filesystem::exists(picture); }))
            << "save " << save << " wrote no files";
    }
    EXPECT_EQ(messageBoxes(desk), 0) << "a message box instead of a notification";
    if (server) {
        std::ifstream in(log);
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_TRUE(lines[0].starts_with("0\tZendrik\tSaved Zendrik-Scan")) << lines[0];
        EXPECT_TRUE(lines[1].starts_with("1\tZendrik\tSaved"))
            << "the second save did not replace the first: " << lines[1];
    }
}

INSTANTIATE_TEST_SUITE_P(Notifications, AppDesktopSaveScan, ::testing::Values(true, false),
                         [](const auto& info) {
                             return info.param ? std::string("notificationServer") : std::string("trayOnly");
                         });
