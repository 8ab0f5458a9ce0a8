#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "harness/test_desktop.h"
#include "platform/input/key_mapping.h"
#include "platform/input/work_area.h"
#include "platform/input/x11_applications.h"
#include "platform/input/x11_connection.h"
#include "platform/input/x11_hot_key.h"
#include "platform/input/x11_scroll_monitor.h"
#include "platform/input/xtest_input.h"

using zendrik::Point;
using zendrik::testing::TestDesktop;
using namespace zendrik::input;

namespace {

Point pointer(xcb_connection_t* c) {
    Reply<xcb_query_pointer_reply_t> r(
        xcb_query_pointer_reply(c, xcb_query_pointer(c, rootWindow(c)), nullptr));
    return r ? Point{static_cast<double>(r->root_x), static_cast<double>(r->root_y)} : Point{-1, -1};
}

}  // namespace

TEST(XTestInput, MovesThePointerToGlobalPointsOnEitherMonitor) {
    TestDesktop desk({.compositor = TestDesktop::Compositor::none, .accessibility = false});
    Connection conn(desk.display().c_str());
    ASSERT_TRUE(conn.ok());
    XTestInput input(conn.get(), [](Point global) { return flipY(global, 1080.0); });
    // Global points have y up from the bottom of the 1080-high primary display.
    const struct {
        Point global;
        Point root;
    } cases[] = {{{100, 1000}, {100, 80}}, {{2500, 300}, {2500, 780}}, {{3839, 1}, {3839, 1079}}};
    for (const auto& c : cases) {
        input.movePointer(c.global);
        free(xcb_get_input_focus_reply(conn.get(), xcb_get_input_focus(conn.get()), nullptr));
        EXPECT_EQ(pointer(conn.get()), c.root) << c.global.x << "," << c.global.y;
    }
}

// A window of the test's own that reports the buttons it gets and the modifiers they carry.
struct ButtonWindow {
    xcb_connection_t* c;
    xcb_window_t w;
    ButtonWindow(xcb_connection_t* conn, int x, int y) : c(conn), w(xcb_generate_id(conn)) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const std::uint32_t values[] = {1, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_EXPOSURE};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, static_cast<std::int16_t>(x),
                          static_cast<std::int16_t>(y), 400, 300, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        xcb_map_window(c, w);
        xcb_flush(c);
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    // The state masks of the button presses that arrive within `wait`.
    std::vector<std::pair<int, std::uint16_t>> presses(std::chrono::milliseconds wait) {
        std::vector<std::pair<int, std::uint16_t>> out;
        const auto end = std::chrono::steady_clock::now() + wait;
        while (std::chrono::steady_clock::now() < end) {
            while (xcb_generic_event_t* e = xcb_poll_for_event(c)) {
                if ((e->response_type & 0x7f) == XCB_BUTTON_PRESS) {
                    auto* b = reinterpret_cast<xcb_button_press_event_t*>(e);
                    out.emplace_back(b->detail, b->state);
                }
                free(e);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return out;
    }
};

bool ctrlDown(XTestInput& input) {
    return !input.heldModifiers().empty();
}

// Ctrl+Down held as a person holds it: the wheel clicks wait until Ctrl is up and carry no Ctrl
// (a browser would zoom instead of scrolling); a Ctrl held longer than the wait is lifted around
// the clicks and is down again afterwards, as the user still holds it.
TEST(XTestInput, WheelAndClickCarryNoModifierTheUserHolds) {
    TestDesktop desk({.compositor = TestDesktop::Compositor::none, .accessibility = false});
    Connection conn(desk.display().c_str()), watcher(desk.display().c_str());
    ASSERT_TRUE(conn.ok() && watcher.ok());
    ButtonWindow window(watcher.get(), 200, 200);
    XTestInput input(conn.get(), [](Point global) { return flipY(global, 1080.0); });
    const Point inside{400, 1080 - 350.0};

    for (const auto& [holdMs, waits] : {std::pair{300, true}, std::pair{1500, false}}) {
        desk.run({"xdotool", "keydown", "ctrl"});
        ASSERT_TRUE(ctrlDown(input));
        const auto t0 = std::chrono::steady_clock::now();
        std::thread user([&desk, holdMs = holdMs] {
            std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
            desk.run({"xdotool", "keyup", "ctrl"});
        });
        input.wheel(inside, -3);
        const auto waited = std::chrono::steady_clock::now() - t0;
        // Right after the clicks: a Ctrl still held is down again.
        if (!waits) {
            EXPECT_TRUE(ctrlDown(input)) << "the held Ctrl was not given back";
        }
        input.click(inside);
        user.join();
        const auto got = window.presses(std::chrono::milliseconds(300));
        ASSERT_EQ(got.size(), 4u) << "held " << holdMs << " ms";
        for (const auto& [button, state] : got) {
            EXPECT_EQ(state & XCB_MOD_MASK_CONTROL, 0) << "button " << button << " arrived with Ctrl";
        }
        EXPECT_EQ(got[0].first, 5);
        EXPECT_EQ(got[3].first, 1);
        if (waits) {
            EXPECT_GE(waited, std::chrono::milliseconds(250)) << "the clicks did not wait for Ctrl";
        } else {
            EXPECT_LT(waited, std::chrono::milliseconds(1200)) << "the wait is bounded";
        }
        EXPECT_FALSE(ctrlDown(input)) << "Ctrl is left down after the user let go";
    }
}

TEST(KeyMapping, StoredCodesAndCarbonMasksBecomeKeysymsAndXMasks) {
    EXPECT_EQ(keysymForMacKeyCode(3), 'f');  // the default hot key
    EXPECT_EQ(keysymForMacKeyCode(40), 'k');
    EXPECT_EQ(keysymForMacKeyCode(126), 0xff52u);  // Up
    EXPECT_FALSE(keysymForMacKeyCode(10).has_value());
    EXPECT_EQ(modifierMaskForCarbon(2304), XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1);  // Option-Command
    EXPECT_EQ(modifierMaskForCarbon(4608), XCB_MOD_MASK_4 | XCB_MOD_MASK_SHIFT);    // Control-Shift
    EXPECT_EQ(modifierMaskForCarbon(0), 0);
}

TEST(WorkArea, PanelsReserveTheirMonitorOnly) {
    // Two 1920×1080 monitors side by side on a 3840×1080 root.
    const zendrik::Rect left(0, 0, 1920, 1080), right(1920, 0, 1920, 1080);
    Strut topOfRight;  // a 34-pixel panel at the top of the right monitor
    topOfRight.top = 34;
    topOfRight.topStartX = 1920;
    topOfRight.topEndX = 3839;
    Strut bottomOfLeft;  // a 40-pixel dock along the bottom of the left monitor
    bottomOfLeft.bottom = 40;
    bottomOfLeft.bottomStartX = 0;
    bottomOfLeft.bottomEndX = 1919;
    const std::vector<Strut> struts{topOfRight, bottomOfLeft};
    EXPECT_EQ(monitorWorkArea(right, 3840, 1080, struts), zendrik::Rect(1920, 34, 1920, 1046));
    EXPECT_EQ(monitorWorkArea(left, 3840, 1080, struts), zendrik::Rect(0, 0, 1920, 1040));
    EXPECT_EQ(monitorWorkArea(left, 3840, 1080, {}), left);
    // A strut that would cover the whole monitor is not believed.
    Strut huge;
    huge.top = 5000;
    huge.topEndX = 3839;
    EXPECT_EQ(monitorWorkArea(left, 3840, 1080, {huge}), left);
}

TEST(ScrollMonitor, ReportsWheelClicksOnOtherWindowsUntilStopped) {
    TestDesktop desk({.compositor = TestDesktop::Compositor::none, .accessibility = false});
    desk.exportEnvironment();
    // A window of this process (as the results list is Zendrik's) at 100,100 – 300,300.
    Connection own(desk.display().c_str());
    ASSERT_TRUE(own.ok());
    const xcb_window_t window = xcb_generate_id(own.get());
    const std::uint32_t values[] = {1};
    xcb_create_window(own.get(), XCB_COPY_FROM_PARENT, window, rootWindow(own.get()), 100, 100, 200, 200, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(own.get(), window);
    free(xcb_get_input_focus_reply(own.get(), xcb_get_input_focus(own.get()), nullptr));

    std::atomic<int> clicks{0};
    X11ScrollMonitor monitor;
    ASSERT_TRUE(monitor.start([&] { ++clicks; }));
    auto waitFor = [&](int n) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (clicks < n && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    };
    desk.run({"xdotool", "mousemove", "2500", "400", "click", "--repeat", "3", "5"});
    desk.run({"xdotool", "click", "1"});  // not a wheel click
    waitFor(3);
    EXPECT_EQ(clicks.load(), 3);
    // Over our own window: not the user scrolling another application.
    desk.run({"xdotool", "mousemove", "200", "200", "click", "--repeat", "2", "5"});
    desk.run({"xdotool", "mousemove", "2500", "400", "click", "4"});
    waitFor(4);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(clicks.load(), 4) << "wheel clicks over our own window were counted";
    monitor.stop();
    desk.run({"xdotool", "click", "4"});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(clicks.load(), 4);
}

TEST(HotKey, ATakenCombinationIsRefusedAndFreedWhenItsOwnerGoes) {
    TestDesktop desk({.compositor = TestDesktop::Compositor::none, .accessibility = false});
    Connection a(desk.display().c_str()), b(desk.display().c_str());
    ASSERT_TRUE(a.ok() && b.ok());
    constexpr std::uint32_t f = 3, optionCommand = 2304;
    auto first = std::make_unique<X11HotKey>(a.get(), f, optionCommand, [] {});
    EXPECT_TRUE(first->isRegistered());
    // The same combination from another client: BadAccess, no half grab left behind.
    EXPECT_FALSE(X11HotKey(b.get(), f, optionCommand, [] {}).isRegistered());
    // Another combination is free.
    EXPECT_TRUE(X11HotKey(b.get(), 40, 4608, [] {}).isRegistered());
    // The owner releases its grabs (every lock variant) when it goes.
    first.reset();
    // The server orders requests per client only: wait until it has handled the owner's ungrabs.
    free(xcb_get_input_focus_reply(a.get(), xcb_get_input_focus(a.get()), nullptr));
    EXPECT_TRUE(X11HotKey(b.get(), f, optionCommand, [] {}).isRegistered());
    // A code without a key on this keyboard registers nothing.
    EXPECT_FALSE(X11HotKey(b.get(), 10, optionCommand, [] {}).isRegistered());
}

// The press and release events of the grabbed key as the server reports them, fed to the filter:
// the action runs once per press, whatever order the keys are let go in and wherever the release
// is reported (our own focused window gets it when the grab has ended).
TEST(HotKey, RunsOncePerPressWhateverTheReleaseLooksLike) {
    TestDesktop desk({.compositor = TestDesktop::Compositor::none, .accessibility = false});
    Connection conn(desk.display().c_str());
    ASSERT_TRUE(conn.ok());
    int argc = 1;
    char name[] = "input_x11_test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    int runs = 0;
    X11HotKey hotKey(conn.get(), 3, 2304, [&] { ++runs; });  // Ctrl+Alt+F
    ASSERT_TRUE(hotKey.isRegistered());
    xcb_key_symbols_t* syms = xcb_key_symbols_alloc(conn.get());
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(syms, 'f');
    ASSERT_NE(codes, nullptr);
    const xcb_keycode_t f = codes[0];
    free(codes);
    xcb_key_symbols_free(syms);
    const xcb_window_t root = rootWindow(conn.get()), ours = 0x1234567;
    constexpr std::uint16_t ctrlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
    auto send = [&](std::uint8_t type, std::uint32_t time, xcb_window_t window, std::uint16_t state) {
        xcb_key_press_event_t ev{};
        ev.response_type = type;
        ev.detail = f;
        ev.time = time;
        ev.root = root;
        ev.event = window;
        ev.state = state;
        const bool taken = hotKey.nativeEventFilter("xcb_generic_event_t", &ev, nullptr);
        QCoreApplication::processEvents();
        return taken;
    };
    const struct Step {
        const char* what;
        std::uint8_t type;
        std::uint32_t time;
        xcb_window_t window;
        std::uint16_t state;
        int runsAfter;
    } steps[] = {
        {"first press", XCB_KEY_PRESS, 1000, root, ctrlAlt, 1},
        {"auto-repeat without release", XCB_KEY_PRESS, 1500, root, ctrlAlt, 1},
        {"auto-repeat as a release and a press", XCB_KEY_RELEASE, 1540, root, ctrlAlt, 1},
        {"", XCB_KEY_PRESS, 1540, root, ctrlAlt, 1},
        {"release after Ctrl and Alt were let go", XCB_KEY_RELEASE, 1700, root, 0, 1},
        {"second press", XCB_KEY_PRESS, 2000, root, ctrlAlt, 2},
        {"release reported to our own window", XCB_KEY_RELEASE, 2100, ours, ctrlAlt, 2},
        {"third press", XCB_KEY_PRESS, 2300, root, ctrlAlt | XCB_MOD_MASK_2, 3},  // Num Lock on
        {"a press long after a release that never came", XCB_KEY_PRESS, 4000, root, ctrlAlt, 4},
        {"F alone is not the hot key", XCB_KEY_RELEASE, 4100, root, ctrlAlt, 4},
        {"", XCB_KEY_PRESS, 4200, root, 0, 4},
    };
    for (const Step& s : steps) {
        send(s.type, s.time, s.window, s.state);
        EXPECT_EQ(runs, s.runsAfter) << s.what << " (at " << s.time << ")";
    }
    // A release on our own window belongs to it: the filter does not take it away.
    EXPECT_FALSE(send(XCB_KEY_RELEASE, 5000, ours, 0));
}

// The front window's process comes from _NET_WM_PID where the window has one, else from the
// server through X-Resource, so that a window without the property still gets its focus back.
TEST(Applications, FrontmostFindsTheProcessWithAndWithoutItsPidProperty) {
    TestDesktop desk({.compositor = TestDesktop::Compositor::none, .accessibility = false});
    auto file = desk.writeFile("a.txt", "x\n");
    auto term = desk.startXterm({.file = file, .x = 100, .y = 100});
    desk.run({"xdotool", "windowactivate", "--sync", std::to_string(term.window)});
    Connection conn(desk.display().c_str());
    ASSERT_TRUE(conn.ok());
    X11Applications apps(conn.get());
    auto front = apps.frontmost();
    ASSERT_TRUE(front.has_value());
    EXPECT_EQ(front->pid, term.pid);
    ASSERT_EQ(desk.run({"xprop", "-id", std::to_string(term.window), "-remove", "_NET_WM_PID"}), 0);
    ASSERT_FALSE(cardinalProperty(conn.get(), term.window, "_NET_WM_PID").has_value());
    front = apps.frontmost();
    ASSERT_TRUE(front.has_value()) << "no front application without _NET_WM_PID";
    EXPECT_EQ(front->pid, term.pid);
    EXPECT_EQ(apps.windowOf(term.pid), term.window);
}
