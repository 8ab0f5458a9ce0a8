/*
 * Checks the geometry behind a multi-display setup: the order of the displays, the one under the
 * pointer and the height of the main one.
 */
#include <gtest/gtest.h>

#include "fakes/session/session_fakes.h"

namespace zendrik::testing {
namespace {

using namespace zendrik::fakes;

Display at(double x, double y, double w, double h) {
    return Display{Rect(x, y, w, h), Rect(x, y, w, h), 1, 0};
}

TEST(ScreensTest, OrderUnderPointerAndPrimaryHeight) {
    // The first and third share a left edge; y grows upwards, so the one at y 1080 sits above.
    std::vector<Display> list = {at(0, 0, 1920, 1080), at(-1920, 0, 1920, 1200), at(0, 1080, 1920, 1080)};
    auto ordered = Screens::ordered(list);
    EXPECT_EQ(ordered[0].frame.x, -1920);
    EXPECT_EQ(ordered[1].frame.y, 1080);  // same left edge: the higher one first
    EXPECT_EQ(ordered[2].frame.y, 0);
    EXPECT_EQ(Screens::underPointer(list, {-5, 10})->frame.x, -1920);
    EXPECT_EQ(Screens::underPointer(list, {5000, 5000})->frame, list[0].frame);  // else the main display
    EXPECT_FALSE(Screens::underPointer({}, {0, 0}));
    EXPECT_EQ(Screens::primaryHeight(list), 1080);
    // No display starts at (0, 0) here, and the answer is the first one's 600, not the second's
    // 10.
    EXPECT_EQ(Screens::primaryHeight({at(100, 0, 800, 600), at(0, 50, 10, 10)}), 600);
    EXPECT_EQ(Screens::primaryHeight({}), 0);
}

}  // namespace
}  // namespace zendrik::testing
