// zendrik --find QUERY on the private two-monitor desktop: the word shown in an xterm is found at a
// box inside that xterm's window, whichever monitor it is on.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <xcb/res.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness/test_desktop.h"

namespace zendrik::testing {
namespace {

struct FoundBox {
    double x, y, width, height;  // root coordinates, top-left origin
    std::string text;
};

// Runs zendrik --find and returns its exit status and its matches; their boxes are in root-window
// pixels with the origin at the top left, as the window geometry is.
int findOnScreen(TestDesktop& desk, const std::string& query, std::vector<FoundBox>& found,
                 const std::string& environment = "") {
    std::string out = desk.tempDir() + "/find-" + query + ".json";
    int status = desk.run({"/bin/sh", "-c",
                           environment + " exec '" + ZENDRIK_EXE + "' --find " + query + " > '" + out +
                               "' 2> '" + out + ".err'"},
                          std::chrono::seconds(60));
    if (status != 0 && status != 1) {
        std::ifstream err(out + ".err");
        std::stringstream text;
        text << err.rdbuf();
        ADD_FAILURE() << "zendrik --find " << query << " exited with " << status << ": " << text.str();
    }
    std::ifstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        auto j = nlohmann::json::parse(line);
        auto b = j.at("boxes").at(0);
        double x = b[0], y = b[1], w = b[2], h = b[3];
        found.push_back({x, y, w, h, j.at("text").get<std::string>()});
    }
    return status;
}

bool inside(const FoundBox& b, const WindowGeometry& g) {
    return b.x >= g.x && b.y >= g.y && b.x + b.width <= g.x + g.width && b.y + b.height <= g.y + g.height;
}

TEST(FindLive, FindsTheWordInAnXtermOnEitherMonitor) {
    TestDesktop desk;
    auto leftFile = desk.writeFile("left.txt", "\n  Plain words first\n  lighthouse keeper\n");
    auto rightFile = desk.writeFile("right.txt", "\n  another line here\n  marmalade sandwich\n");
    auto left =
        desk.startXterm({.file = leftFile, .x = 200, .y = 150, .columns = 40, .rows = 8, .fontSize = 16});
    auto right =
        desk.startXterm({.file = rightFile, .x = 2300, .y = 500, .columns = 40, .rows = 8, .fontSize = 16});
    WindowGeometry lg = desk.geometry(left.window), rg = desk.geometry(right.window);

    for (auto [query, geometry] :
         {std::pair{std::string("lighthouse"), lg}, std::pair{std::string("marmalade"), rg}}) {
        std::vector<FoundBox> found;
        ASSERT_EQ(findOnScreen(desk, query, found), 0) << query << " not found";
        bool hit = false;
        for (const FoundBox& b : found) hit |= inside(b, geometry);
        EXPECT_TRUE(hit) << query << ": no box inside the xterm at " << geometry.x << "," << geometry.y;
    }

    std::vector<FoundBox> none;
    EXPECT_EQ(findOnScreen(desk, "xylophonequartz", none), 1);
    EXPECT_TRUE(none.empty());
}

// Boxes are root-window pixels on any layout: a word on the lower of two stacked monitors, and
// the same with Qt scaling everything by 2 (points are then half the pixels).
TEST(FindLive, BoxesAreRootPixelsOnStackedMonitorsAndAtScaleTwo) {
    TestDesktop desk({.layout = TestDesktop::Layout::stacked, .compositor = TestDesktop::Compositor::none});
    auto file = desk.writeFile("lower.txt", "\n  Plain words first\n  lighthouse keeper\n");
    auto term =
        desk.startXterm({.file = file, .x = 300, .y = 1500, .columns = 40, .rows = 8, .fontSize = 16});
    const WindowGeometry g = desk.geometry(term.window);
    ASSERT_GT(g.y, 1080);
    for (const std::string environment : {"", "QT_SCALE_FACTOR=2"}) {
        std::vector<FoundBox> found;
        ASSERT_EQ(findOnScreen(desk, "lighthouse", found, environment), 0) << environment;
        bool hit = false;
        for (const FoundBox& b : found) hit |= inside(b, g) && b.width > 50;
        EXPECT_TRUE(hit) << environment << ": no box inside the xterm at " << g.x << "," << g.y << ": "
                         << (found.empty() ? ""
                                           : std::to_string(found[0].x) + "," + std::to_string(found[0].y));
    }
}

// The number of clients connected to the X server, through X-Resource; -1 when it cannot tell.
int clientCount(const std::string& display) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    int n = -1;
    if (!xcb_connection_has_error(c)) {
        if (auto* r = xcb_res_query_clients_reply(c, xcb_res_query_clients(c), nullptr)) {
            n = static_cast<int>(r->num_clients) - 1;  // less this connection
            std::free(r);
        }
    }
    xcb_disconnect(c);
    return n;
}

// A script must not read a dying X server as "nothing matched": the server goes away while
// zendrik --find scans, and the status is 2.
TEST(FindLive, TheXServerDyingWhileScanningIsStatusTwo) {
    TestDesktop desk(
        {.compositor = TestDesktop::Compositor::none, .windowManager = false, .accessibility = false});
    auto file = desk.writeFile("text.txt", "\n  lighthouse keeper\n  marmalade sandwich\n");
    desk.startXterm({.file = file, .x = 100, .y = 100, .columns = 60, .rows = 20, .fontSize = 16});
    const pid_t server = desk.processes().front();
    const int before = clientCount(desk.display());
    ASSERT_GT(before, 0);

    const std::string err = desk.tempDir() + "/find.err";
    const pid_t find = desk.spawn(
        {"/bin/sh", "-c",
         std::string("exec '") + ZENDRIK_EXE + "' --find lighthouse > /dev/null 2> '" + err + "'"});
    // Two connections at once: the toolkit's and the capture's, so the scan is under way (the
    // check that the display can be opened holds one, briefly). Then the server goes.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (clientCount(desk.display()) < before + 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    desk.stop(server);

    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(find), &info, WEXITED | WNOWAIT), 0);
    std::ifstream in(err);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(info.si_code, CLD_EXITED) << "ended by signal " << info.si_status << ": " << text.str();
    EXPECT_EQ(info.si_status, 2) << text.str();
}

}  // namespace
}  // namespace zendrik::testing
