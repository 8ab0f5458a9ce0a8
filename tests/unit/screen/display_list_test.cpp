#include "screen/display_list.h"

#include <gtest/gtest.h>

namespace zendrik {
namespace {

PlatformScreen screenAt(double x, double y, double w, double h, std::string name = "") {
    PlatformScreen s;
    s.frame = Rect{x, y, w, h};
    s.visibleFrame = s.frame;
    s.name = std::move(name);
    return s;
}

std::vector<std::string> names(const std::vector<PlatformScreen>& screens) {
    std::vector<std::string> out;
    for (auto& s : screens) out.push_back(s.name);
    return out;
}

TEST(Displays, OrderedByLeftEdgeThenHigherFirst) {
    EXPECT_EQ(names(Displays::ordered(
                  {screenAt(0, 0, 1920, 1080, "main"), screenAt(-1920, 0, 1920, 1080, "left")})),
              (std::vector<std::string>{"left", "main"}));
    EXPECT_EQ(
        names(Displays::ordered({screenAt(0, -1080, 1920, 1080, "below"), screenAt(0, 0, 1920, 1080, "main"),
                                 screenAt(1920, 500, 800, 600, "right")})),
        (std::vector<std::string>{"main", "below", "right"}));
}

TEST(Displays, PrimaryHeight) {
    EXPECT_EQ(Displays::primaryHeight({screenAt(1920, 0, 1280, 1024), screenAt(0, 0, 1920, 1080)}), 1080);
    // No display at the origin: the first one's height.
    EXPECT_EQ(Displays::primaryHeight({screenAt(100, 0, 1280, 1024), screenAt(-1920, 0, 1920, 1080)}), 1024);
    EXPECT_EQ(Displays::primaryHeight(std::vector<PlatformScreen>{}), 0);
}

TEST(Displays, UnderMouseUsesTheUnflippedEdgesAndFallsBackToMain) {
    std::vector<PlatformScreen> screens{screenAt(0, 0, 1920, 1080, "a"), screenAt(1920, 0, 1920, 1080, "b")};
    auto main = screens[1];
    struct Case {
        Point p;
        std::string expected;
    } cases[] = {
        {{10, 10}, "a"},  {{1920, 10}, "b"}, {{1919.5, 1080}, "a"},  // top edge belongs to the display
        {{10, 0}, "b"},  // bottom edge does not: falls back to main
        {{-5, 500}, "b"},
    };
    for (const auto& c : cases) {
        auto s = Displays::underMouse(screens, main, c.p);
        ASSERT_TRUE(s) << c.p.x << "," << c.p.y;
        EXPECT_EQ(s->name, c.expected) << c.p.x << "," << c.p.y;
    }
    EXPECT_FALSE(Displays::underMouse({}, std::nullopt, {0, 0}));
}

TEST(Displays, DisplayIDAndScreenInfo) {
    auto s = screenAt(0, 0, 1440, 900);
    s.scale = 2;
    EXPECT_EQ(Displays::displayID(s), 0u);  // no number
    s.screenNumber = 69734;
    EXPECT_EQ(Displays::displayID(s), 69734u);
    s.screenNumber = -1;
    EXPECT_EQ(Displays::displayID(s), 0u);
    s.screenNumber = std::int64_t{1} << 33;
    EXPECT_EQ(Displays::displayID(s), 0u);
    s.screenNumber = 7;
    auto info = ScreenInfo::of(3, s);
    EXPECT_EQ(info, (ScreenInfo{3, Rect{0, 0, 1440, 900}, 2, 7}));
}

TEST(Geometry, FlipYIsItsOwnInverse) {
    Rect r{10, 100, 50, 20};
    EXPECT_EQ(flipY(r, 1000), (Rect{10, 880, 50, 20}));
    EXPECT_EQ(flipY(flipY(r, 1000), 1000), r);
    EXPECT_EQ(flipY(Point{5, 30}, 1000), (Point{5, 970}));
    EXPECT_EQ(flipY(flipY(Point{5, 30}, 1000), 1000), (Point{5, 30}));
}

TEST(ScreenInfoTest, ToGlobalAndPixelSize) {
    ScreenInfo s{0, Rect{-1920, 0, 1920, 1080}, 1, 1};
    EXPECT_EQ(s.toGlobal(Rect{0.5, 0.25, 0.25, 0.5}), (Rect{-960, 270, 480, 540}));
    EXPECT_EQ((ScreenInfo{0, Rect{0, 0, 1440, 900}, 2, 1}.pixelWidth()), 2880);
    EXPECT_EQ((ScreenInfo{0, Rect{0, 0, 1440, 900}, 2, 1}.pixelHeight()), 1800);
    EXPECT_EQ((ScreenInfo{0, Rect{0, 0, 911, 600}, 1.5, 1}.pixelWidth()), 1366);  // 1366.5 truncated
    EXPECT_EQ(ScreenInfo::placeholder(), (ScreenInfo{0, Rect{0, 0, 1, 1}, 1, 0}));
}

// Root pixels. A laptop of 2880x1800 pixels at scale 2 (1440x900 points) at the root's (0, 600),
// its bottom aligned with a 1920x1200 display at scale 1 at (2880, 1200), the primary one. Qt keeps
// each display's corner where the root has it and scales only the sizes, and the global points
// are flipped with the primary's height: the laptop's frame is (0, -300, 1440, 900).
TEST(Geometry, RootPixelsKeepTheDisplaysCornerAndScaleTheRest) {
    const double primaryHeight = 1200;
    const ScreenInfo laptop{0, Rect{0, -300, 1440, 900}, 2, 0};
    const ScreenInfo main{1, Rect{2880, -1200, 1920, 1200}, 1, 0};
    struct Case {
        ScreenInfo screen;
        Rect global, expected;
    } cases[] = {
        {main, {2980, -120, 40, 20}, {2980, 1300, 40, 20}},  // scale 1: only flipped
        {main, {2880, 0, 0, 0}, {2880, 1200, 0, 0}},         // its top-left corner
        {laptop, {0, 590, 10, 10}, {0, 600, 20, 20}},        // the laptop's top-left corner
        {laptop, {100, 500, 50, 10}, {200, 780, 100, 20}},   // 100 points right, 90 down
        {laptop, {100, 510, 50, -10}, {200, 780, 100, 20}},  // a box of negative height alike
    };
    for (const Case& c : cases) {
        const Rect r = c.screen.toRootPixels(c.global, primaryHeight);
        EXPECT_EQ(r, c.expected) << c.global.x << "," << c.global.y << " -> " << r.x << "," << r.y << " "
                                 << r.width << "x" << r.height;
    }
}

}  // namespace
}  // namespace zendrik
