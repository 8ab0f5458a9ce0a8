// zendrik on headless sway with two outputs, driven as a person drives it: a virtual keyboard
// (wtype) for the keys, sway's seat cursor for the pointer, grim for what the screen shows.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness/sway_desktop.h"

namespace zendrik::testing {
namespace {

using namespace std::chrono_literals;

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Found {
    Rect box;  // layout coordinates
    std::string text;
};

// `zendrik --find QUERY` as the desktop's user; its status, its matches in `found`.
int find(SwayDesktop& sway, const std::string& query, std::vector<Found>& found, std::string* err = nullptr) {
    const std::string out = sway.tempDir() + "/find-" + query + ".json";
    const std::string errPath = out + ".err";
    const int status = sway.run({"/bin/sh", "-c",
                                 std::string("ZENDRIK_DEBUG=1 exec '") + ZENDRIK_EXE + "' --find \"$0\" > '" + out +
                                     "' 2> '" + errPath + "'",
                                 query},
                                60s);
    if (err) *err = readFile(errPath);
    std::stringstream in(readFile(out));
    std::string line;
    while (std::getline(in, line)) {
        const auto j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_discarded()) continue;
        const auto& b = j.at("boxes").at(0);
        found.push_back({Rect(b[0].get<double>(), b[1].get<double>(), b[2].get<double>(), b[3].get<double>()),
                         j.value("text", std::string())});
    }
    return status;
}

TEST(SwayFind, FindsAWordAtItsPlaceOnEitherOutput) {
    SwayDesktop sway;
    const auto left = sway.startFoot({.file = sway.writeFile("left.txt", "\n  plain words first\n  lighthouse keeper\n"),
                                      .output = 0});
    const auto right = sway.startFoot(
        {.file = sway.writeFile("right.txt", "\n  another line here\n  marmalade sandwich\n"), .output = 1});
    const auto leftWindow = sway.window(left.id), rightWindow = sway.window(right.id);
    ASSERT_TRUE(leftWindow && rightWindow);
    ASSERT_EQ(rightWindow->output, "HEADLESS-2");
    for (const auto& [word, window] : {std::pair{"lighthouse", *leftWindow}, std::pair{"marmalade", *rightWindow}}) {
        std::vector<Found> found;
        std::string err;
        EXPECT_EQ(find(sway, word, found, &err), 0) << word << ": " << err;
        ASSERT_EQ(found.size(), 1u) << word << ": " << err;
        EXPECT_TRUE(window.content.contains(found[0].box))
            << word << " at " << found[0].box.x << "," << found[0].box.y << " outside its window at "
            << window.content.x << "," << window.content.y << " " << window.content.width << "x"
            << window.content.height;
        EXPECT_NE(err.find("wlroots backend"), std::string::npos) << err;
    }
}

}  // namespace
}  // namespace zendrik::testing
