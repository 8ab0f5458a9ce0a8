#include "platform/input/xtest_input.h"

#include <xcb/xtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "platform/input/x11_connection.h"

namespace zendrik::input {

XTestInput::XTestInput(xcb_connection_t* connection, std::function<Point(Point)> toRoot,
                       std::chrono::milliseconds modifierWait)
    : conn_(connection),
      toRoot_(std::move(toRoot)),
      modifierWait_(modifierWait),
      root_(connection ? rootWindow(connection) : xcb_window_t{0}) {}

void XTestInput::motion(Point global) {
    const Point p = toRoot_ ? toRoot_(global) : global;
    xcb_test_fake_input(conn_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_,
                        static_cast<std::int16_t>(std::lround(p.x)),
                        static_cast<std::int16_t>(std::lround(p.y)), 0);
}

void XTestInput::button(std::uint8_t b, bool press) {
    xcb_test_fake_input(conn_, press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, b, XCB_CURRENT_TIME,
                        XCB_WINDOW_NONE, 0, 0, 0);
}

void XTestInput::key(xcb_keycode_t k, bool press) {
    xcb_test_fake_input(conn_, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, k, XCB_CURRENT_TIME, XCB_WINDOW_NONE,
                        0, 0, 0);
}

void XTestInput::sync() {
    xcb_flush(conn_);
    Reply<xcb_get_input_focus_reply_t> r(
        xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
}

std::vector<xcb_keycode_t> XTestInput::heldModifiers() {
    std::vector<xcb_keycode_t> out;
    if (!conn_) return out;
    auto mapCookie = xcb_get_modifier_mapping(conn_);
    auto keysCookie = xcb_query_keymap(conn_);
    Reply<xcb_get_modifier_mapping_reply_t> map(xcb_get_modifier_mapping_reply(conn_, mapCookie, nullptr));
    Reply<xcb_query_keymap_reply_t> keys(xcb_query_keymap_reply(conn_, keysCookie, nullptr));
    if (!map || !keys) return out;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(map.get());
    const int n = xcb_get_modifier_mapping_keycodes_length(map.get());
    for (int i = 0; i < n; ++i) {
        const xcb_keycode_t k = codes[i];
        if (k == 0) continue;
        if ((keys->keys[k / 8] >> (k % 8)) & 1) {
            if (std::find(out.begin(), out.end(), k) == out.end()) out.push_back(k);
        }
    }
    return out;
}

void XTestInput::withoutModifiers(const std::function<void()>& post) {
    const auto end = std::chrono::steady_clock::now() + modifierWait_;
    std::vector<xcb_keycode_t> held = heldModifiers();
    while (!held.empty() && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        held = heldModifiers();
    }
    if (held.empty()) {
        post();
        sync();
        return;
    }
    for (xcb_keycode_t k : held) key(k, false);
    sync();
    const std::vector<xcb_keycode_t> stillDown = heldModifiers();
    post();
    sync();
    // Press again what the release took up; what it could not take up is still held by the user.
    for (xcb_keycode_t k : held)
        if (std::find(stillDown.begin(), stillDown.end(), k) == stillDown.end()) key(k, true);
    sync();
}

void XTestInput::wheel(Point at, int clicks) {
    if (!conn_ || clicks == 0) return;
    withoutModifiers([&] {
        // The pointer first, and a moment for the application to see it there: browsers route a
        // wheel click by where they last saw the pointer and drop clicks that come with the motion.
        motion(at);
        sync();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        // Button 5 scrolls the content towards the end (down), button 4 back; 8 ms apart, as a
        // quickly turned wheel sends them.
        const std::uint8_t b = clicks < 0 ? 5 : 4;
        for (int n = 0; n < std::abs(clicks); ++n) {
            button(b, true);
            button(b, false);
            sync();
            if (n + 1 < std::abs(clicks)) std::this_thread::sleep_for(std::chrono::milliseconds(8));
        }
    });
}

void XTestInput::movePointer(Point to) {
    if (!conn_) return;
    motion(to);
    xcb_flush(conn_);
}

void XTestInput::click(Point at) {
    if (!conn_) return;
    withoutModifiers([&] {
        motion(at);
        sync();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        button(1, true);
        button(1, false);
    });
}

}  // namespace zendrik::input
