#include "platform/x11/desktop_geometry.h"

#include <gtest/gtest.h>

namespace zendrik::x11 {
namespace {

// Layouts as the X server has them (root pixels), the primary first, at a scale.
struct Layout {
    const char* name;
    std::vector<Rect> monitors;
    double scale;
    double primaryHeight;      // expected flip height, in points
    std::vector<Rect> frames;  // expected global frames (y up), in points
};

DesktopGeometry geometryOf(const Layout& l) {
    std::vector<ScreenPlacement> screens;
    for (const Rect& m : l.monitors) screens.push_back(ScreenPlacement::ofQt(m, l.scale));
    return DesktopGeometry(screens, 0);
}

// The primary display sits at y = 0 whatever the layout, every frame comes from one flip height,
// and every monitor's corners go to points and back to the same pixels.
TEST(DesktopGeometry, OneFlipHeightForEveryLayout) {
    const Layout layouts[] = {
        {"side by side",
         {{0, 0, 1920, 1080}, {1920, 0, 1920, 1080}},
         1,
         1080,
         {{0, 0, 1920, 1080}, {1920, 0, 1920, 1080}}},
        // A laptop beside a taller monitor, bottoms aligned: no monitor at the root's corner.
        {"bottom aligned",
         {{0, 360, 1920, 720}, {1920, 0, 1920, 1080}},
         1,
         1080,
         {{0, 0, 1920, 720}, {1920, 0, 1920, 1080}}},
        {"vertical offset",
         {{0, 240, 1920, 1080}, {1920, 0, 1920, 1080}},
         1,
         1320,
         {{0, 0, 1920, 1080}, {1920, 240, 1920, 1080}}},
        // The primary below a monitor shifted to the right.
        {"stacked with an offset",
         {{0, 1080, 1920, 1080}, {480, 0, 1920, 1080}},
         1,
         2160,
         {{0, 0, 1920, 1080}, {480, 1080, 1920, 1080}}},
        // Scale 2: each screen keeps its corner, its size halves.
        {"side by side at scale 2",
         {{0, 0, 1920, 1080}, {1920, 0, 1920, 1080}},
         2,
         540,
         {{0, 0, 960, 540}, {1920, 0, 960, 540}}},
        {"bottom aligned at scale 2",
         {{0, 360, 1920, 720}, {1920, 0, 1920, 1080}},
         2,
         720,
         {{0, 0, 960, 360}, {1920, 180, 960, 540}}},
    };
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.name);
        const DesktopGeometry g = geometryOf(l);
        EXPECT_EQ(g.primaryHeight(), l.primaryHeight);
        for (std::size_t i = 0; i < l.monitors.size(); ++i) {
            EXPECT_EQ(g.globalFromPixels(l.monitors[i]), l.frames[i]) << "monitor " << i;
            EXPECT_EQ(g.pixelsFromGlobal(l.frames[i]), l.monitors[i]) << "monitor " << i;
            const Rect& m = l.monitors[i];
            for (Point corner : {Point{m.minX(), m.minY()}, Point{m.maxX() - 1, m.maxY() - 1}})
                EXPECT_EQ(g.toPixels(g.toPoints(corner)), corner) << "monitor " << i;
        }
    }
}

// A word on the second monitor at scale 2: its root pixels, its points and back.
TEST(DesktopGeometry, WordBoxesMapThroughTheirOwnScreen) {
    const DesktopGeometry g(
        {ScreenPlacement::ofQt({0, 360, 1920, 720}, 2), ScreenPlacement::ofQt({1920, 0, 1920, 1080}, 2)}, 0);
    const Rect word(2282, 380, 108, 22);  // root pixels on the right monitor
    EXPECT_EQ(g.toPoints(word), Rect(1920 + 181, 190, 54, 11));
    EXPECT_EQ(g.globalFromPixels(word), Rect(2101, 720 - 201, 54, 11));
    EXPECT_EQ(g.pixelsFromGlobal(g.globalFromPixels(word)), word);
    // Positions outside every screen go through the nearest one.
    EXPECT_EQ(g.toPoints(Point{100, 100}), (Point{50, 360 - 130}));
    // No screens: pixels are points.
    EXPECT_EQ(DesktopGeometry().toPoints(Point{7, 9}), (Point{7, 9}));
}

}  // namespace
}  // namespace zendrik::x11
