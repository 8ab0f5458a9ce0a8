/*
 * Starts private test desktops and checks them from outside, as the other integration tests depend
 * on them. The monitor helper asks the X server over a connection of its own, so the layout the
 * server really has is compared with the one wanted. The first test follows a desktop through its
 * whole life and carries the process ids and the folder name out of the scope, to look for
 * leftovers once the destructor has run. The others vary layout, scale and compositor, and end
 * with a program that opens no window.
 */
#include "harness/test_desktop.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace zendrik::testing {
namespace {

// Position and size count from the root window's top left corner. The braces in monitors() fill
// the fields by position, so their order matters.
struct Monitor {
    std::string name;
    int x = 0, y = 0, width = 0, height = 0;
};

// A failed connection or request gives an empty list, which is why the tests assert the size
// before they index it.
std::vector<Monitor> monitors(const std::string& display) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    // xcb_connect returns an object even when it fails, and that too must be disconnected, so the
    // guard comes before the error check.
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> guard(c, &xcb_disconnect);
    if (xcb_connection_has_error(c)) return {};
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    // The 1 asks for active monitors only. xcb replies are allocated with malloc, hence free as
    // the deleter.
    std::unique_ptr<xcb_randr_get_monitors_reply_t, decltype(&free)> reply(
        xcb_randr_get_monitors_reply(c, xcb_randr_get_monitors(c, root, 1), nullptr), &free);
    std::vector<Monitor> out;
    if (!reply) return out;
    // An entry is followed by its list of outputs and so varies in length; only the iterator's
    // next function finds the following one.
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem;
         xcb_randr_monitor_info_next(&it)) {
        std::unique_ptr<xcb_get_atom_name_reply_t, decltype(&free)> name(
            xcb_get_atom_name_reply(c, xcb_get_atom_name(c, it.data->name), nullptr), &free);
        // The name in the reply has no terminating zero, so its length has to be passed along.
        std::string n =
            name ? std::string(xcb_get_atom_name_name(name.get()), xcb_get_atom_name_name_length(name.get()))
                 : "";
        out.push_back({n, it.data->x, it.data->y, int(it.data->width), int(it.data->height)});
    }
    return out;
}

// Signal 0 delivers nothing and just tests for the process. Failure with EPERM still means that it
// exists. A child that has exited but was not waited for counts as alive too, so the first test
// also demands that the desktop reaps its children.
bool alive(pid_t pid) {
    return kill(pid, 0) == 0 || errno != ESRCH;
}

TEST(TestDesktop, StartsTwoMonitorsAndAnXtermAndStopsEverything) {
    std::vector<pid_t> started;
    std::string dir;
    {
        TestDesktop desk;
        dir = desk.tempDir();
        auto m = monitors(desk.display());
        ASSERT_EQ(m.size(), 2u);
        // The server's order is not relied on here: after sorting by x, index 0 is the left
        // monitor.
        std::sort(m.begin(), m.end(), [](auto& a, auto& b) { return a.x < b.x; });
        EXPECT_EQ(m[0].name, "LEFT");
        EXPECT_EQ(m[1].name, "RIGHT");
        EXPECT_EQ((std::vector<int>{m[0].x, m[0].y, m[0].width, m[0].height}),
                  (std::vector<int>{0, 0, 1920, 1080}));
        EXPECT_EQ((std::vector<int>{m[1].x, m[1].y, m[1].width, m[1].height}),
                  (std::vector<int>{1920, 0, 1920, 1080}));

        auto file = desk.writeFile("hello.txt", "hello from the test desktop\n");
        auto w = desk.startXterm({.file = file, .x = 200, .y = 150, .title = "harness-xterm"});
        EXPECT_NE(w.window, 0u);
        EXPECT_EQ(desk.findWindow("harness-xterm"), w.window);
        auto g = desk.geometry(w.window);
        // Window decorations may push the client area right and down from the requested 200, 150,
        // so up to 59 and 69 pixels of shift pass.
        EXPECT_GE(g.x, 200);
        EXPECT_GE(g.y, 150);
        EXPECT_LT(g.x, 260);
        EXPECT_LT(g.y, 220);
        EXPECT_GT(g.width, 300);

        desk.setMapped(w.window, false);
        EXPECT_EQ(desk.findWindow("harness-xterm"), 0u);
        desk.setMapped(w.window, true);
        EXPECT_EQ(desk.findWindow("harness-xterm"), w.window);

        // The accessibility bus answers on the private session bus.
        EXPECT_FALSE(desk.busAddress().empty());
        EXPECT_EQ(desk.run({"dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                            "org.a11y.Bus.GetAddress"}),
                  0);
        EXPECT_EQ(desk.run({"false"}), 1);
        // Programs that run() has finished with are not in this list, and the xterm, started last,
        // stands at its end.
        started = desk.processes();
        EXPECT_EQ(started.size(), 5u);  // Xvfb, dbus-daemon, openbox, picom, xterm
        EXPECT_EQ(started.back(), w.pid);
    }
    for (pid_t pid : started) EXPECT_FALSE(alive(pid)) << pid;
    EXPECT_FALSE(std::filesystem::exists(dir));
}

TEST(TestDesktop, StackedLayoutWithoutCompositor) {
    TestDesktop desk({.layout = TestDesktop::Layout::stacked,
                      .compositor = TestDesktop::Compositor::none,
                      .accessibility = false});
    auto m = monitors(desk.display());
    ASSERT_EQ(m.size(), 2u);
    std::sort(m.begin(), m.end(), [](auto& a, auto& b) { return a.y < b.y; });
    EXPECT_EQ(m[0].name, "TOP");
    EXPECT_EQ((std::vector<int>{m[1].x, m[1].y, m[1].width, m[1].height}),
              (std::vector<int>{0, 1080, 1920, 1080}));
    EXPECT_TRUE(desk.busAddress().empty());
}

// Every layout comes out as the server's monitors, in the listed order; scale 2 publishes the
// HiDPI resource that toolkits read.
TEST(TestDesktop, LayoutsAndScale) {
    using Layout = TestDesktop::Layout;
    for (Layout layout : {Layout::bottomAligned, Layout::verticalOffset, Layout::stackedOffset}) {
        TestDesktop desk({.layout = layout,
                          .scale = layout == Layout::bottomAligned ? 2 : 1,
                          .compositor = TestDesktop::Compositor::none,
                          .windowManager = false,
                          .accessibility = false});
        auto m = monitors(desk.display());
        ASSERT_EQ(m.size(), 2u);
        // No sorting this time: index i of the server's list must be index i of the desktop's own
        // list.
        for (std::size_t i = 0; i < m.size(); ++i) {
            const TestMonitor& want = desk.monitors()[i];
            EXPECT_EQ((std::vector<int>{m[i].x, m[i].y, m[i].width, m[i].height}),
                      (std::vector<int>{want.x, want.y, want.width, want.height}))
                << want.name;
            EXPECT_EQ(m[i].name, want.name);
        }
        const std::string out = desk.tempDir() + "/resources.out";
        // run() hands back a status, not the output, so the shell sends the output to a file.
        desk.run({"/bin/sh", "-c", "xrdb -query > '" + out + "'"});
        std::ifstream in(out);
        const std::string resources((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(resources.find("192") != std::string::npos, layout == Layout::bottomAligned) << resources;
    }
}

TEST(TestDesktop, ReportsAProgramThatShowsNoWindow) {
    TestDesktop desk({.compositor = TestDesktop::Compositor::xcompmgr, .accessibility = false});
    // The program exits at once, so no window of that title can appear and startApp has to throw
    // instead of returning an empty window.
    EXPECT_THROW(desk.startApp({"true"}, "never-shown", std::chrono::seconds(5)), std::runtime_error);
}

}  // namespace
}  // namespace zendrik::testing
