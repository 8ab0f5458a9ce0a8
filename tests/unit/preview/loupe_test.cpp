#include "preview/loupe.h"

#include <gtest/gtest.h>

namespace zendrik {
namespace {

constexpr Size kView{508, 74};  // the preview's picture area under a location line

TEST(LoupeZoom, TallestBoxReachesTheTextHeightWithinTheRangeAndTheUnionFits) {
    struct Case {
        std::vector<Rect> boxes;
        Size view;
        double zoom;
    };
    const Case cases[] = {
        {{Rect(100, 100, 40, 14)}, {1000, 1000}, 2.0},                  // 28 / 14
        {{Rect(100, 100, 40, 4)}, {1000, 1000}, 4.0},                   // clamped to 4
        {{Rect(100, 100, 40, 40)}, {1000, 1000}, 1.5},                  // clamped to 1.5
        {{Rect(0, 0, 300, 10)}, {400, 1000}, 1.2},                      // (400 − 40) / 300
        {{Rect(0, 0, 20, 10), Rect(0, 200, 20, 10)}, {400, 100}, 1.0},  // union too tall: at least 1
        {{}, {400, 100}, 1.5},                                          // no boxes
        {{Rect(0, 0, 20, 0)}, {400, 100}, 1.5},                         // no height
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(Loupe::zoom(c.boxes, c.view), c.zoom);
}

TEST(LoupePixelsPerPoint, TheMeasuredRatioWinsOverAWrongScale) {
    EXPECT_DOUBLE_EQ(Loupe::pixelsPerPoint({3840, 2160}, Rect(0, 0, 1920, 1080), 2), 2);
    EXPECT_DOUBLE_EQ(Loupe::pixelsPerPoint({3840, 2160}, Rect(0, 0, 1920, 1080), 1), 2);
    EXPECT_DOUBLE_EQ(Loupe::pixelsPerPoint({1930, 1080}, Rect(0, 0, 1920, 1080), 1), 1);  // within 1 %
    EXPECT_DOUBLE_EQ(Loupe::pixelsPerPoint({0, 0}, Rect(0, 0, 1920, 1080), 0), 1);
}

// A 1920 × 1080 display at (x0, 0); a word 14 points high (zoom 2) whose box is given.
struct CropCase {
    const char* what;
    double scale;
    Rect box;
    Rect crop;  // expected, image pixels from the top-left
};

TEST(LoupeCrop, CentredOnTheMatchAndHeldInsideTheImageAtItsEdges) {
    const Rect display(1920, 0, 1920, 1080);  // the second display of two
    const CropCase cases[] = {
        {"middle", 1, Rect(2880 - 20, 540 - 7, 40, 14), Rect(960 - 127, 540 - 18.5, 254, 37)},
        {"left edge", 1, Rect(1920, 500, 40, 14), Rect(0, 1080 - 507 - 18.5, 254, 37)},
        {"right edge", 1, Rect(3840 - 40, 500, 40, 14), Rect(1920 - 254, 1080 - 507 - 18.5, 254, 37)},
        {"top edge", 1, Rect(2880, 1080 - 14, 40, 14), Rect(2880 - 1920 + 20 - 127, 0, 254, 37)},
        {"bottom edge", 1, Rect(2880, 0, 40, 14), Rect(2880 - 1920 + 20 - 127, 1080 - 37, 254, 37)},
        {"middle at scale 2", 2, Rect(2880 - 20, 540 - 7, 40, 14), Rect(1920 - 254, 1080 - 37, 508, 74)},
        {"left edge at scale 2", 2, Rect(1920, 500, 40, 14), Rect(0, 2 * (1080 - 507) - 37, 508, 74)},
    };
    for (const CropCase& c : cases) {
        const Size image{1920 * c.scale, 1080 * c.scale};
        const Rect crop = Loupe::cropRect(image, display, c.scale, {c.box}, kView);
        EXPECT_NEAR(crop.x, std::round(c.crop.x), 0.51) << c.what;
        EXPECT_NEAR(crop.y, std::round(c.crop.y), 0.51) << c.what;
        EXPECT_DOUBLE_EQ(crop.width, c.crop.width) << c.what;
        EXPECT_DOUBLE_EQ(crop.height, c.crop.height) << c.what;
        EXPECT_GE(crop.minX(), 0) << c.what;
        EXPECT_GE(crop.minY(), 0) << c.what;
        EXPECT_LE(crop.maxX(), image.width) << c.what;
        EXPECT_LE(crop.maxY(), image.height) << c.what;
    }
}

TEST(LoupeCrop, AnImageSmallerThanTheCropIsCentred) {
    // A window picture 100 × 20 pixels, zoom 1.5 (box 40 high): the crop is larger on both axes.
    const Rect frame(0, 0, 100, 20);
    const Rect crop = Loupe::cropRect({100, 20}, frame, 1, {Rect(10, 0, 30, 20)}, {400, 100});
    EXPECT_DOUBLE_EQ(crop.width, 400 / 1.5);  // 28 / 20 = 1.4, raised to 1.5
    EXPECT_DOUBLE_EQ(crop.x, (100 - crop.width) / 2);
    EXPECT_DOUBLE_EQ(crop.y, (20 - crop.height) / 2);
    const auto d = Loupe::drawing({100, 20}, frame, 1, {Rect(10, 0, 30, 20)}, {400, 100});
    ASSERT_TRUE(d);
    EXPECT_EQ(d->part, Rect(0, 0, 100, 20));  // the whole image, with background around it
    EXPECT_NEAR(d->partInView.midX(), 200, 1e-9);
    EXPECT_NEAR(d->partInView.midY(), 50, 1e-9);
    EXPECT_FALSE(Loupe::drawing({0, 0}, frame, 1, {}, {400, 100}));
    EXPECT_FALSE(Loupe::drawing({100, 20}, frame, 1, {}, {0, 100}));
}

// The outline of the match lies inside the view, around where the word is drawn, whether the
// match is in the middle, at an edge of the display or on a display at scale 2.
TEST(LoupeDrawing, TheMatchMarkSitsOnTheMagnifiedWord) {
    const Rect display(0, 0, 1920, 1080);
    struct Case {
        const char* what;
        double scale;
        Rect box;
    };
    const Case cases[] = {
        {"middle", 1, Rect(940, 533, 40, 14)},
        {"left edge", 1, Rect(0, 533, 40, 14)},
        {"top right", 1, Rect(1880, 1066, 40, 14)},
        {"middle at scale 2", 2, Rect(940, 533, 40, 14)},
        {"bottom left at scale 2", 2, Rect(0, 0, 40, 14)},
    };
    for (const Case& c : cases) {
        const Size image{1920 * c.scale, 1080 * c.scale};
        const auto d = Loupe::drawing(image, display, c.scale, {c.box}, kView);
        ASSERT_TRUE(d) << c.what;
        ASSERT_EQ(d->marks.size(), 1u) << c.what;
        const Rect mark = d->marks[0];
        // Zoom 2: 40 × 14 points become 80 × 28, grown by 3 and 2 on each side.
        EXPECT_NEAR(mark.width, 86, 1e-9) << c.what;
        EXPECT_NEAR(mark.height, 32, 1e-9) << c.what;
        EXPECT_GE(mark.minX(), -3) << c.what;
        EXPECT_LE(mark.maxX(), kView.width + 3) << c.what;
        EXPECT_GE(mark.minY(), -2) << c.what;
        EXPECT_LE(mark.maxY(), kView.height + 2) << c.what;
        // The mark is where the box's pixels land: map the box's centre through the crop.
        const double p = c.scale;
        const double px = p * c.box.midX(), py = p * (1080 - c.box.midY());
        const double vx = (px - d->crop.x) * kView.width / d->crop.width;
        const double vy = kView.height - (py - d->crop.y) * kView.height / d->crop.height;
        EXPECT_NEAR(mark.midX(), vx, 1e-9) << c.what;
        EXPECT_NEAR(mark.midY(), vy, 1e-9) << c.what;
    }
    // In the middle the word is in the middle of the view; at the left edge it is left of it.
    const auto middle = Loupe::drawing({1920, 1080}, display, 1, {cases[0].box}, kView);
    EXPECT_NEAR(middle->marks[0].midX(), kView.width / 2, 1);
    EXPECT_NEAR(middle->marks[0].midY(), kView.height / 2, 1);
    const auto left = Loupe::drawing({1920, 1080}, display, 1, {cases[1].box}, kView);
    EXPECT_EQ(left->crop.x, 0);
    EXPECT_NEAR(left->marks[0].midX(), 40, 1e-9);
}

TEST(LoupeDrawing, ThePartDrawnIsTheCropGrownByTwoPixelsInsideTheImage) {
    const Rect display(0, 0, 1920, 1080);
    const auto middle = Loupe::drawing({1920, 1080}, display, 1, {Rect(940, 533, 40, 14)}, kView);
    ASSERT_TRUE(middle);
    EXPECT_EQ(middle->part, Rect(std::floor(middle->crop.x - 2), std::floor(middle->crop.y - 2),
                                 std::ceil(middle->crop.maxX() + 2) - std::floor(middle->crop.x - 2),
                                 std::ceil(middle->crop.maxY() + 2) - std::floor(middle->crop.y - 2)));
    // Drawn 2 pixels (4 view points at zoom 2) beyond each side of the view.
    EXPECT_LT(middle->partInView.minX(), 0);
    EXPECT_GT(middle->partInView.maxX(), kView.width);
    const auto corner = Loupe::drawing({1920, 1080}, display, 1, {Rect(0, 1066, 40, 14)}, kView);
    EXPECT_EQ(corner->part.x, 0);
    EXPECT_EQ(corner->part.y, 0);
    EXPECT_NEAR(corner->partInView.minX(), 0, 1e-9);
    EXPECT_NEAR(corner->partInView.maxY(), kView.height, 1e-9);
}

}  // namespace
}  // namespace zendrik
