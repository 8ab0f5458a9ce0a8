#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include "harness/test_desktop.h"
#include "platform/input/x11_connection.h"

using namespace std::chrono_literals;
using zendrik::testing::TestDesktop;
using zendrik::testing::TestDesktopOptions;

namespace {

bool waitUntil(std::chrono::milliseconds timeout, const std::function<bool()>& ok) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (ok()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return ok();
}

// Zendrik with a home of its own, so that settings, autostart and the instance socket stay inside
// the test desktop.
struct Zendrik {
    TestDesktop& desk;
    std::string home = desk.tempDir() + "/home";

    std::vector<std::string> command() const {
        return {"/usr/bin/env", "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config", "QT_QPA_PLATFORM=xcb",
                ZENDRIK_EXE};
    }
    // Starts it and waits until it listens for later starts.
    pid_t start() {
        desk.run({"/bin/mkdir", "-p", home + "/config"});
        const pid_t pid = desk.spawn(command());
        waitUntil(20s, [&] { return std::filesystem::exists(desk.runtimeDir() + "/zendrik/instance"); });
        return pid;
    }
    // Presses the hot key until the bar is there (the first press may come before the grab).
    std::uint32_t openWithHotKey() {
        std::uint32_t bar = 0;
        waitUntil(20s, [&] {
            desk.run({"xdotool", "key", "ctrl+alt+f"});
            return waitUntil(700ms, [&] { return (bar = desk.findWindow("Zendrik Search")) != 0; });
        });
        return bar;
    }
};

std::uint32_t activeWindow(xcb_connection_t* c) {
    return zendrik::input::windowProperty(c, zendrik::input::rootWindow(c), "_NET_ACTIVE_WINDOW").value_or(0);
}

class AppDesktop : public ::testing::TestWithParam<TestDesktopOptions::Compositor> {};

}  // namespace

// The bar opens on the monitor under the pointer, centred, 12 points under the work area's top;
// Escape closes it and the xterm has the focus again; a second start hands over and exits.
TEST_P(AppDesktop, HotKeyOpensTheBarUnderThePointerAndEscapeGivesTheFocusBack) {
    TestDesktop desk({.compositor = GetParam()});
    auto file = desk.writeFile("words.txt", "the quick zebra jumps\n");
    auto term = desk.startXterm({.file = file, .x = 2100, .y = 300, .title = "words"});
    zendrik::input::Connection conn(desk.display().c_str());
    ASSERT_TRUE(conn.ok());
    desk.run({"xdotool", "windowactivate", "--sync", std::to_string(term.window)});
    desk.run({"xdotool", "mousemove", "2500", "500"});

    Zendrik app{desk};
    app.start();
    const std::uint32_t bar = app.openWithHotKey();
    ASSERT_NE(bar, 0u) << "the hot key did not open the bar";
    const auto g = desk.geometry(bar);
    EXPECT_EQ(g.width, 540);
    EXPECT_EQ(g.height, 52);
    EXPECT_EQ(g.x, 1920 + (1920 - 540) / 2);  // centred on the right monitor
    EXPECT_EQ(g.y, 12);                       // no panels: the work area starts at the top

    desk.run({"xdotool", "type", "--delay", "20", "zebra"});
    desk.run({"xdotool", "key", "Escape"});
    EXPECT_TRUE(waitUntil(5s, [&] { return desk.findWindow("Zendrik Search") == 0; })) << "Escape left the bar open";
    EXPECT_TRUE(waitUntil(5s, [&] { return activeWindow(conn.get()) == term.window; }))
        << "the focus did not go back to the xterm";

    // A second start asks the running one to open the search, and exits at once.
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(desk.run(app.command(), 15s), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
    EXPECT_TRUE(waitUntil(5s, [&] { return desk.findWindow("Zendrik Search") != 0; })) << "the hand-over opened no bar";
}

INSTANTIATE_TEST_SUITE_P(Compositing, AppDesktop,
                         ::testing::Values(TestDesktopOptions::Compositor::picom, TestDesktopOptions::Compositor::none),
                         [](const auto& info) {
                             return info.param == TestDesktopOptions::Compositor::none ? "withoutCompositor"
                                                                                       : "withPicom";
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
    for (int extra : {0, int(XCB_MOD_MASK_LOCK), int(XCB_MOD_MASK_2), int(XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2)})
        xcb_grab_key(holder.get(), 1, root, static_cast<std::uint16_t>(XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | extra),
                     codes[0], XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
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
