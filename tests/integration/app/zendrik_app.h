#pragma once

// The zendrik executable on a private test desktop, driven as a person drives it: helpers shared
// by the application's end-to-end tests.

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "base/geometry.h"
#include "harness/test_desktop.h"
#include "platform/input/x11_connection.h"

namespace zendrik::testing {

using namespace std::chrono_literals;

inline bool waitUntil(std::chrono::milliseconds timeout, const std::function<bool()>& ok) {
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
    std::vector<std::string> env = {"ZENDRIK_DEBUG=1"};  // extra VAR=value for the process

    std::vector<std::string> command() const {
        std::vector<std::string> c = {"/usr/bin/env", "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/config",
                                      "QT_QPA_PLATFORM=xcb"};
        c.insert(c.end(), env.begin(), env.end());
        c.push_back(ZENDRIK_EXE);
        return c;
    }
    std::string settingsPath() const { return home + "/config/zendrik/settings.json"; }
    // Writes the settings file before the start (a JSON object).
    void writeSettings(const std::string& json) const {
        std::filesystem::create_directories(home + "/config/zendrik");
        std::ofstream(settingsPath()) << json;
    }
    // Starts it and waits until it listens for later starts.
    pid_t start() {
        std::filesystem::create_directories(home + "/config");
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
    std::uint32_t bar() const { return desk.findWindow("Zendrik Search"); }
    // What the started instance wrote to standard error (every line while ZENDRIK_DEBUG is set).
    std::string log() const {
        std::ifstream in(desk.tempDir() + "/env.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // Runs `zendrik ARGS... > out` to completion; its exit status.
    int runTo(const std::vector<std::string>& args, const std::string& out,
              std::chrono::milliseconds timeout = 60s) const {
        auto cmd = command();
        std::string script = "exec \"$0\"";
        for (std::size_t i = 0; i < args.size(); ++i) script += " \"$" + std::to_string(i + 1) + "\"";
        script += " >\"$" + std::to_string(args.size() + 1) + "\"";
        cmd.insert(cmd.end() - 1, {"/bin/sh", "-c", script});
        cmd.insert(cmd.end(), args.begin(), args.end());
        cmd.push_back(out);
        return desk.run(cmd, timeout);
    }
};

// The hot key as a person presses it: Ctrl, Alt, then F, held for a moment, F released first (or
// the modifiers first), through XTest.
inline void pressHotKey(TestDesktop& desk, std::chrono::milliseconds hold = 120ms,
                        bool releaseKeyFirst = true) {
    const std::string seconds = std::to_string(double(hold.count()) / 1000);
    std::vector<std::string> argv = {"xdotool", "keydown", "ctrl",    "sleep", "0.03",  "keydown", "alt",
                                     "sleep",   "0.03",    "keydown", "f",     "sleep", seconds};
    if (releaseKeyFirst)
        argv.insert(argv.end(), {"keyup", "f", "sleep", "0.03", "keyup", "alt", "keyup", "ctrl"});
    else
        argv.insert(argv.end(),
                    {"keyup", "ctrl", "sleep", "0.03", "keyup", "alt", "sleep", "0.03", "keyup", "f"});
    desk.run(argv);
}

// One key as a person presses it (held for a moment).
inline void pressKey(TestDesktop& desk, const std::string& key, std::chrono::milliseconds hold = 80ms) {
    desk.run({"xdotool", "keydown", key, "sleep", std::to_string(double(hold.count()) / 1000), "keyup", key});
}

inline std::uint32_t activeWindow(xcb_connection_t* c) {
    return input::windowProperty(c, input::rootWindow(c), "_NET_ACTIVE_WINDOW").value_or(0);
}

// The window that has the keyboard focus (the focus window itself, not a frame).
inline std::uint32_t focusWindow(xcb_connection_t* c) {
    input::Reply<xcb_get_input_focus_reply_t> r(
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return r ? r->focus : 0;
}

// Whether another client holds the keyboard (an open menu does): a grab of our own is refused.
inline bool keyboardGrabbed(xcb_connection_t* c) {
    input::Reply<xcb_grab_keyboard_reply_t> r(
        xcb_grab_keyboard_reply(c,
                                xcb_grab_keyboard(c, 0, input::rootWindow(c), XCB_CURRENT_TIME,
                                                  XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                                nullptr));
    if (r && r->status == XCB_GRAB_STATUS_SUCCESS) {
        xcb_ungrab_keyboard(c, XCB_CURRENT_TIME);
        xcb_flush(c);
    }
    return r && r->status == XCB_GRAB_STATUS_ALREADY_GRABBED;
}

// Top of the work area (the first _NET_WORKAREA rectangle), 0 without one.
inline int workAreaTop(xcb_connection_t* c) {
    using namespace input;
    Reply<xcb_get_property_reply_t> r(xcb_get_property_reply(
        c, xcb_get_property(c, 0, rootWindow(c), atom(c, "_NET_WORKAREA"), XCB_ATOM_CARDINAL, 0, 4),
        nullptr));
    if (!r || r->format != 32 || xcb_get_property_value_length(r.get()) < 16) return 0;
    return static_cast<int>(static_cast<const std::uint32_t*>(xcb_get_property_value(r.get()))[1]);
}

struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    bool empty() const { return x1 < 0; }
    int cx() const { return (x0 + x1) / 2; }
    int cy() const { return (y0 + y1) / 2; }
    bool contains(int x, int y, int slack = 0) const {
        return x >= x0 - slack && x <= x1 + slack && y >= y0 - slack && y <= y1 + slack;
    }
    void add(int x, int y) {
        x0 = std::min(x0, x);
        y0 = std::min(y0, y);
        x1 = std::max(x1, x);
        y1 = std::max(y1, y);
    }
    friend bool operator==(const Box&, const Box&) = default;
};

// Calls f(x, y, red, green, blue) for every pixel the screen shows inside an area of the root
// (root coordinates).
template <class F>
void forEachPixel(xcb_connection_t* c, const WindowGeometry& g, F f) {
    using namespace input;
    Reply<xcb_get_image_reply_t> img(xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, rootWindow(c), static_cast<std::int16_t>(g.x),
                      static_cast<std::int16_t>(g.y), static_cast<std::uint16_t>(g.width),
                      static_cast<std::uint16_t>(g.height), ~0u),
        nullptr));
    if (!img) return;
    const std::uint8_t* px = xcb_get_image_data(img.get());
    for (int y = 0; y < g.height; ++y) {
        for (int x = 0; x < g.width; ++x) {
            const std::uint8_t* p = px + (static_cast<std::size_t>(y) * g.width + x) * 4;  // B, G, R, X
            f(g.x + x, g.y + y, p[2], p[1], p[0]);
        }
    }
}

// What the screen shows inside an area of the root: the bounding boxes of the pixels of the current
// match's orange outline and of the ordinary matches' yellow outline.
struct Highlights {
    Box current, ordinary;
};

inline Highlights highlightsIn(xcb_connection_t* c, const WindowGeometry& g) {
    Highlights h;
    forEachPixel(c, g, [&](int x, int y, int r, int gr, int b) {
        if (r > 225 && b < 60 && gr >= 125 && gr <= 175)
            h.current.add(x, y);
        else if (r > 225 && b < 60 && gr >= 190 && gr <= 220)
            h.ordinary.add(x, y);
    });
    return h;
}

inline Point pointerAt(xcb_connection_t* c) {
    using namespace input;
    Reply<xcb_query_pointer_reply_t> r(
        xcb_query_pointer_reply(c, xcb_query_pointer(c, rootWindow(c)), nullptr));
    return r ? Point{double(r->root_x), double(r->root_y)} : Point{-1, -1};
}

}  // namespace zendrik::testing
