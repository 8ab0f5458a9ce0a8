// zendrik --find QUERY on the private two-monitor desktop: the word shown in an xterm is found at a
// box inside that xterm's window, whichever monitor it is on.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "harness/test_desktop.h"

namespace zendrik::testing {
namespace {

struct FoundBox {
    double x, y, width, height;  // root coordinates, top-left origin
    std::string text;
};

// Runs zendrik --find and returns its exit status and its matches, boxes turned to the top-left
// convention of the root window (the primary monitor is 1080 high).
int findOnScreen(TestDesktop& desk, const std::string& query, std::vector<FoundBox>& found) {
    std::string out = desk.tempDir() + "/find-" + query + ".json";
    int status = desk.run(
        {"/bin/sh", "-c",
         std::string("exec '") + ZENDRIK_EXE + "' --find " + query + " > '" + out + "' 2> '" + out + ".err'"},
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
        found.push_back({x, 1080 - (y + h), w, h, j.at("text").get<std::string>()});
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

}  // namespace
}  // namespace zendrik::testing
