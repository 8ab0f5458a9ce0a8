#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "app/zendrik_app.h"
#include "harness/test_desktop.h"
#include "platform/input/x11_connection.h"

using namespace std::chrono_literals;
using zendrik::testing::TestDesktop;
using zendrik::testing::TestDesktopOptions;

namespace {

namespace fs = std::filesystem;

constexpr const char* kWindow = "General — Zendrik Settings";
constexpr const char* kBar = "Zendrik Search";

using zendrik::testing::activeWindow;
using zendrik::testing::keyboardGrabbed;
using zendrik::testing::waitUntil;
using zendrik::testing::Zendrik;

std::string netName(xcb_connection_t* c, xcb_window_t w) {
    using namespace zendrik::input;
    Reply<xcb_get_property_reply_t> name(xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING"), 0, 256), nullptr));
    if (!name) return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(name.get())),
                       static_cast<std::size_t>(xcb_get_property_value_length(name.get())));
}

// A viewable window whose _NET_WM_NAME (the UTF-8 title) is `title`, anywhere in the tree (tray
// icons sit deep inside the tray's windows); 0 when there is none.
std::uint32_t findNamed(xcb_connection_t* c, xcb_window_t w, const std::string& title, int depth = 6) {
    using namespace zendrik::input;
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr));
    if (!tree) return 0;
    const xcb_window_t* kids = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        const xcb_window_t k = kids[i];
        Reply<xcb_get_window_attributes_reply_t> attrs(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, k), nullptr));
        if (attrs && attrs->map_state == XCB_MAP_STATE_VIEWABLE && netName(c, k) == title) return k;
        if (depth > 0)
            if (std::uint32_t found = findNamed(c, k, title, depth - 1)) return found;
    }
    return 0;
}

// Whether one of our popups (the tray menu) is on screen: a viewable override-redirect top-level of
// class "zendrik" other than the search bar.
bool popupShown(xcb_connection_t* c) {
    using namespace zendrik::input;
    Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, rootWindow(c)), nullptr));
    if (!tree) return false;
    const xcb_window_t* kids = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        Reply<xcb_get_window_attributes_reply_t> attrs(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, kids[i]), nullptr));
        if (!attrs || attrs->map_state != XCB_MAP_STATE_VIEWABLE || !attrs->override_redirect) continue;
        Reply<xcb_get_property_reply_t> cls(xcb_get_property_reply(
            c, xcb_get_property(c, 0, kids[i], XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64), nullptr));
        if (!cls) continue;
        const std::string value(static_cast<const char*>(xcb_get_property_value(cls.get())),
                                static_cast<std::size_t>(xcb_get_property_value_length(cls.get())));
        if (value.rfind("zendrik", 0) == 0 && netName(c, kids[i]) != kBar) return true;
    }
    return false;
}

// Grabs the key (by keysym) with the modifiers and their lock variants on the root window; false,
// and nothing grabbed, when another client holds it.
bool grabKey(xcb_connection_t* c, std::uint32_t keysym, std::uint16_t modifiers, bool release = false) {
    using namespace zendrik::input;
    xcb_key_symbols_t* syms = xcb_key_symbols_alloc(c);
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(syms, keysym);
    xcb_key_symbols_free(syms);
    if (!codes) return false;
    const xcb_keycode_t code = codes[0];
    free(codes);
    const xcb_window_t root = rootWindow(c);
    const std::uint16_t variants[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                      XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};
    bool all = true;
    for (std::uint16_t extra : variants) {
        const auto m = static_cast<std::uint16_t>(modifiers | extra);
        Reply<xcb_generic_error_t> error(xcb_request_check(
            c, xcb_grab_key_checked(c, 1, root, m, code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
        all = all && !error;
    }
    if (!all || release) {
        for (std::uint16_t extra : variants)
            xcb_ungrab_key(c, code, root, static_cast<std::uint16_t>(modifiers | extra));
        xcb_flush(c);
    }
    return all;
}

constexpr std::uint16_t kCtrlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;

// The centre of a window in root coordinates.
std::pair<int, int> centreOf(xcb_connection_t* c, xcb_window_t w) {
    using namespace zendrik::input;
    Reply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr));
    Reply<xcb_translate_coordinates_reply_t> t(
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, rootWindow(c), 0, 0), nullptr));
    if (!g || !t) return {-1, -1};
    return {t->dst_x + g->width / 2, t->dst_y + g->height / 2};
}

// The real app on the private desktop, with a home of its own.
class SettingsWindowDesktop : public ::testing::Test {
  protected:
    TestDesktop desk{{.compositor = TestDesktopOptions::Compositor::none}};
    zendrik::input::Connection conn{desk.display().c_str()};
    Zendrik app{desk};
    std::string config = app.home + "/config";
    std::string autostart = config + "/autostart/zendrik.desktop";

    std::vector<std::string> command(const std::vector<std::string>& args = {}) const {
        std::vector<std::string> c = app.command();
        c.insert(c.end(), args.begin(), args.end());
        return c;
    }
    void start() { app.start(); }
    // Whether the app holds Ctrl+Alt+F now (it lets go of its hot key while recording a new one).
    bool appHoldsHotKey() { return !grabKey(conn.get(), 'f', kCtrlAlt, true); }
    // Presses the focused shortcut button and waits until recording has begun.
    void startRecording() {
        key("space");
        EXPECT_TRUE(waitUntil(5s, [&] { return !appHoldsHotKey(); })) << "recording did not start";
    }
    void key(const std::string& keys) { desk.run({"xdotool", "key", "--clearmodifiers", keys}); }
    // Opens the window through a second start, as a desktop without a tray does.
    std::uint32_t openWithSwitch() {
        EXPECT_EQ(desk.run(command({"--settings"}), 15s), 0);
        return focusedWindow();
    }
    std::uint32_t named(const std::string& title) {
        return findNamed(conn.get(), zendrik::input::rootWindow(conn.get()), title);
    }
    // Waits until the settings window is there and has the keyboard.
    std::uint32_t focusedWindow() {
        std::uint32_t w = 0;
        EXPECT_TRUE(waitUntil(15s, [&] { return (w = named(kWindow)) != 0; })) << "no settings window";
        EXPECT_TRUE(waitUntil(5s, [&] { return active() == w; })) << "the settings window has no focus";
        return w;
    }
    std::uint32_t active() const { return activeWindow(conn.get()); }
    nlohmann::json stored() const {
        std::ifstream in(app.settingsPath());
        if (!in) return nlohmann::json::object();
        return nlohmann::json::parse(in, nullptr, false);
    }
    // Whether the keys open the search bar (and closes it again).
    bool opensTheBar(const std::string& keys, std::chrono::milliseconds wait = 3s) {
        key(keys);
        if (!waitUntil(wait, [&] { return desk.findWindow(kBar) != 0; })) return false;
        key("Escape");
        EXPECT_TRUE(waitUntil(5s, [&] { return desk.findWindow(kBar) == 0; }));
        return true;
    }
    // Presses the hot key until the bar opens: the app grabs it a moment after it listens.
    bool hotKeyWorks(const std::string& keys) {
        return waitUntil(15s, [&] { return opensTheBar(keys, 700ms); });
    }
};

// From the tray menu: "Settings…" opens the window with the shortcut button focused; recording
// Ctrl+Shift+K moves the hot key there at once, and Ctrl+Alt+F no longer opens the search.
TEST_F(SettingsWindowDesktop, RecordsANewHotKeyFromTheTrayMenu) {
    desk.spawn({"trayer", "--edge", "top", "--align", "right", "--height", "22", "--widthtype", "request",
                "--SetDockType", "true"});
    start();
    ASSERT_TRUE(hotKeyWorks("ctrl+alt+f"));
    std::uint32_t icon = 0;
    ASSERT_TRUE(waitUntil(15s, [&] { return (icon = named("Zendrik")) != 0; })) << "no tray icon";
    // Plain copies: Clang 14 cannot capture structured bindings in a lambda.
    const auto centre = centreOf(conn.get(), icon);
    const auto x = centre.first, y = centre.second;
    ASSERT_TRUE(waitUntil(15s, [&] {
        desk.run({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "3"});
        // The menu takes the keyboard a moment after it shows: keys before that go elsewhere.
        return waitUntil(5s, [&] { return popupShown(conn.get()) && keyboardGrabbed(conn.get()); });
    })) << "no tray menu";
    // The menu: the search, copy and save items, a separator, then "Settings…".
    for (int i = 0; i < 4; ++i) key("Down");
    key("Return");
    focusedWindow();

    startRecording();  // the focused shortcut button
    desk.run({"xdotool", "keydown", "ctrl", "keydown", "shift"});
    std::this_thread::sleep_for(200ms);  // people hold the modifiers a moment before the key
    desk.run({"xdotool", "key", "k"});
    desk.run({"xdotool", "keyup", "shift", "keyup", "ctrl"});
    ASSERT_TRUE(waitUntil(5s, [&] { return stored().value("hotKeyCode", 0) == 40; })) << stored().dump();
    EXPECT_EQ(stored()["hotKeyModifiers"], 256 + 512);
    EXPECT_EQ(stored()["hotKeyKey"], "K");

    key("ctrl+w");
    EXPECT_TRUE(waitUntil(5s, [&] { return named(kWindow) == 0; })) << "Ctrl+W left the window open";
    EXPECT_TRUE(hotKeyWorks("ctrl+shift+k")) << "the new hot key does not open the search";
    EXPECT_FALSE(opensTheBar("ctrl+alt+f", 1500ms)) << "the old hot key still opens the search";
}

// A combination another program holds is refused: nothing is stored, and the old hot key still
// opens the search. Ctrl+W during a recording closes the window and ends the recording.
TEST_F(SettingsWindowDesktop, RefusesACombinationAnotherClientHolds) {
    zendrik::input::Connection holder(desk.display().c_str());
    ASSERT_TRUE(holder.ok());
    ASSERT_TRUE(grabKey(holder.get(), 'j', kCtrlAlt));

    start();
    ASSERT_TRUE(hotKeyWorks("ctrl+alt+f"));
    openWithSwitch();
    startRecording();
    key("ctrl+alt+j");
    // Refused: the recording ends and the app holds its old hot key again.
    EXPECT_TRUE(waitUntil(5s, [&] { return appHoldsHotKey(); }))
        << "the old hot key was not registered again";
    EXPECT_FALSE(stored().contains("hotKeyCode")) << stored().dump();
    // Recording is over: a later combination is not taken either.
    key("ctrl+shift+k");
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(stored().contains("hotKeyCode")) << stored().dump();
    key("ctrl+w");
    ASSERT_TRUE(waitUntil(5s, [&] { return named(kWindow) == 0; }));
    EXPECT_TRUE(hotKeyWorks("ctrl+alt+f")) << "the old hot key was lost";

    // Ctrl+W while recording: the window closes and the hot key is back.
    openWithSwitch();
    startRecording();
    key("ctrl+w");
    ASSERT_TRUE(waitUntil(5s, [&] { return named(kWindow) == 0; }));
    EXPECT_FALSE(stored().contains("hotKeyCode")) << stored().dump();
    EXPECT_TRUE(hotKeyWorks("ctrl+alt+f")) << "closing during a recording lost the hot key";
}

// "Open at login" writes and removes the autostart entry; a folder that cannot be written shows
// an alert and the box goes back to off.
TEST_F(SettingsWindowDesktop, OpenAtLoginCreatesAndRemovesTheAutostartEntry) {
    start();
    const std::uint32_t window = openWithSwitch();
    key("Tab");  // from the shortcut button to "Open at login"
    key("space");
    ASSERT_TRUE(waitUntil(5s, [&] { return fs::exists(autostart); })) << "no autostart entry";
    std::ifstream in(autostart);
    const std::string entry((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(entry.find("Exec=\"" + fs::canonical(ZENDRIK_EXE).string() + "\"\n"), std::string::npos)
        << entry;
    key("space");
    ASSERT_TRUE(waitUntil(5s, [&] { return !fs::exists(autostart); })) << "the entry stayed";

    // A file where the folder should be: the alert, and the box is off again afterwards.
    fs::remove_all(config + "/autostart");
    std::ofstream(config + "/autostart") << "in the way\n";
    key("space");
    ASSERT_TRUE(waitUntil(5s, [&] { return named("Zendrik") != 0 && active() != window; })) << "no alert";
    key("Return");
    ASSERT_TRUE(waitUntil(5s, [&] { return active() == window; }));
    fs::remove(config + "/autostart");
    // Space ticks the box again only if the failure put it back to off.
    key("space");
    EXPECT_TRUE(waitUntil(5s, [&] { return fs::exists(autostart); }))
        << "the box stayed on after the failure";

    // The entry removed behind the app's back: the box follows when the window becomes key again.
    fs::remove(autostart);
    key("ctrl+w");
    ASSERT_TRUE(waitUntil(5s, [&] { return named(kWindow) == 0; }));
    openWithSwitch();
    key("space");  // the focus is where it was: on the box
    EXPECT_TRUE(waitUntil(5s, [&] { return fs::exists(autostart); })) << "the box did not show the removal";
}

}  // namespace

namespace {

// Width and height of a PNG file, from its header; 0 × 0 when it is not one.
std::pair<int, int> pngSize(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char h[24] = {};
    in.read(reinterpret_cast<char*>(h), sizeof h);
    if (!in || std::string(reinterpret_cast<char*>(h) + 1, 3) != "PNG") return {0, 0};
    auto be = [&](int at) { return (h[at] << 24) | (h[at + 1] << 16) | (h[at + 2] << 8) | h[at + 3]; };
    return {be(16), be(20)};
}

}  // namespace

// --settings-shot draws both tabs without any display: the README's pictures come from it.
TEST(SettingsShot, DrawsBothTabsOffScreen) {
    char folder[] = "/tmp/zendrik-shot-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string dir = folder;
    const std::string command = "env -u DISPLAY HOME=" + dir + " XDG_CONFIG_HOME=" + dir +
                                "/config XDG_RUNTIME_DIR=" + dir + " " + ZENDRIK_EXE + " --settings-shot " +
                                dir + "/out >" + dir + "/stdout 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0);
    const auto general = pngSize(dir + "/out/settings-general.png");
    const auto search = pngSize(dir + "/out/settings-search.png");
    EXPECT_EQ(general.first, 460);
    EXPECT_EQ(search.first, 460);
    // Each picture is as tall as its own pane: the Search tab has more options.
    EXPECT_GT(general.second, 400);
    EXPECT_GT(search.second, general.second);
    // A folder that cannot be made is an error, not a crash.
    std::ofstream(dir + "/file") << "x";
    EXPECT_NE(std::system(("env -u DISPLAY " + std::string(ZENDRIK_EXE) + " --settings-shot " + dir +
                           "/file/sub >/dev/null 2>&1")
                              .c_str()),
              0);
    fs::remove_all(dir);
}
