#include <gtest/gtest.h>

#include "otherwindows/other_windows.h"

namespace zendrik {
namespace {

using CaptureSetupValue = OtherWindows::CaptureSetup;

TEST(CaptureSetup, SizesTheBufferAndPlacesTheWindow) {
    struct Case {
        Size size;
        double scale;
        CaptureSetupValue expected;
    } cases[] = {
        {{100, 50}, 2, {200, 100, false, Rect{0, 0, 200, 100}}},
        {{400, 300}, 1, {800, 600, false, Rect{0, 0, 400, 300}}},
        {{3000, 2000}, 2, {5000, 3333, true, Rect{0, 0, 5000, 3333}}},
        {{2600, 100}, 2, {5000, 192, true, Rect{0, 0, 5000, 192}}},  // only one side too large
        {{0, 0}, 2, {0, 0, false, Rect{0, 0, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size.width);
        EXPECT_EQ(OtherWindows::captureSetup(c.size, c.scale), c.expected);
    }
}

TEST(CaptureSetup, RecognitionBandsFollowThePictureHeight) {
    const std::pair<int, int> cases[] = {{6000, 8}, {5600, 8}, {5599, 7}, {1500, 2}, {1400, 2},
                                         {1399, 1}, {700, 1},  {699, 1},  {1, 1}};
    for (auto [height, bands] : cases) EXPECT_EQ(OtherWindows::bandCount(height), bands) << height;
}

TEST(Normalised, MapsPictureFractionsIntoTheWindowAndClamps) {
    const Size picture{1000, 500};
    const Rect window{0, 0, 500, 250};  // the window fills the top-left quarter
    // A box at the picture's top-left tenth: origin bottom-left, so y = 0.9.
    const Rect corner = OtherWindows::normalised(Rect{0, 0.9, 0.1, 0.1}, picture, window);
    EXPECT_DOUBLE_EQ(corner.x, 0);
    EXPECT_NEAR(corner.y, 0, 1e-9);
    EXPECT_DOUBLE_EQ(corner.width, 0.2);
    EXPECT_NEAR(corner.height, 0.2, 1e-9);
    // Reaching past the window's right and bottom edges.
    const Rect past = OtherWindows::normalised(Rect{0.4, 0.4, 0.3, 0.2}, picture, window);
    EXPECT_DOUBLE_EQ(past.x, 0.8);
    EXPECT_DOUBLE_EQ(past.maxX(), 1);
    EXPECT_DOUBLE_EQ(past.y, 0.8);
    EXPECT_DOUBLE_EQ(past.maxY(), 1);
    // Wholly outside: an empty rectangle on the edge.
    const Rect outside = OtherWindows::normalised(Rect{0.8, 0, 0.1, 0.1}, picture, window);
    EXPECT_EQ(outside.width, 0);
    EXPECT_EQ(outside.height, 0);
    EXPECT_EQ(OtherWindows::normalised(Rect{0, 0, 1, 1}, picture, Rect{0, 0, 0, 10}), Rect{});
}

TEST(Dedupe, KeepsFirstOccurrencesWithTheirBoxes) {
    auto d = OtherWindows::dedupe(
        {"a", "b", "a", "c", "b"},
        std::vector<Rect>{{1, 0, 0, 0}, {2, 0, 0, 0}, {3, 0, 0, 0}, {4, 0, 0, 0}, {5, 0, 0, 0}});
    EXPECT_EQ(d.lines, (std::vector<std::string>{"a", "b", "c"}));
    ASSERT_TRUE(d.boxes);
    EXPECT_EQ(*d.boxes, (std::vector<Rect>{{1, 0, 0, 0}, {2, 0, 0, 0}, {4, 0, 0, 0}}));
    // Boxes that do not pair up with the lines are dropped.
    auto mismatched = OtherWindows::dedupe({"a", "a"}, std::vector<Rect>{{1, 0, 0, 0}});
    EXPECT_EQ(mismatched.lines, std::vector<std::string>{"a"});
    EXPECT_FALSE(mismatched.boxes);
    EXPECT_FALSE(OtherWindows::dedupe({"x"}, std::nullopt).boxes);
}

TEST(Copy, CropsToWholePixelsInsideThePicture) {
    Image image(10, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x) image.row(y)[4 * x] = static_cast<std::uint8_t>(10 * y + x);
    ImagePtr crop = OtherWindows::copy(image, Rect{2.5, 1.2, 3, 2});  // rounded out: x 2..6, y 1..4
    ASSERT_TRUE(crop);
    EXPECT_EQ(crop->width, 4);
    EXPECT_EQ(crop->height, 3);
    EXPECT_EQ(crop->row(0)[0], 12);
    EXPECT_EQ(crop->row(2)[4 * 3], 35);
    ImagePtr clipped = OtherWindows::copy(image, Rect{8, 4, 10, 10});
    ASSERT_TRUE(clipped);
    EXPECT_EQ(clipped->width, 2);
    EXPECT_EQ(clipped->height, 2);
    EXPECT_FALSE(OtherWindows::copy(image, Rect{20, 0, 5, 5}));
}

TEST(Scaled, AveragesAreas) {
    Image image(4, 2);
    for (int x = 0; x < 4; ++x) {
        image.row(0)[4 * x] = x < 2 ? 0 : 200;
        image.row(1)[4 * x] = x < 2 ? 100 : 200;
    }
    ImagePtr half = OtherWindows::scaled(image, 2, 1);
    ASSERT_EQ(half->width, 2);
    EXPECT_EQ(half->row(0)[0], 50);
    EXPECT_EQ(half->row(0)[4], 200);
}

TEST(OffscreenWindowReading, FoldsEveryLineAndKeepsBoxesOnlyOnePerLine) {
    OffscreenWindow w(7, 42, "Editor", "notes.txt", Rect{1, 2, 300, 200}, {"Straße", "ok"},
                      OffscreenWindow::Via::screen, std::vector<Rect>{{0, 0, 1, 0.1}});
    EXPECT_FALSE(w.lineBoxes);
    ASSERT_EQ(w.folded().size(), 2u);
    EXPECT_EQ(w.plain()[0].size(), 6u);
    EXPECT_EQ(w.exactCase()[1].size(), 2u);
    EXPECT_TRUE(w.recognised());
    EXPECT_EQ(w.viaName(), "screen");
    EXPECT_EQ(&w.folded(Fold::Form::lookalike), &w.folded());
    EXPECT_EQ(&w.folded(Fold::Form::plain), &w.plain());
    EXPECT_EQ(&w.folded(Fold::Form::exactCase), &w.exactCase());
    // Malformed text from another application is repaired, never passed on.
    OffscreenWindow bad(1, 1, "a", "", Rect{}, {std::string("ab\xff")}, OffscreenWindow::Via::accessibility);
    EXPECT_EQ(bad.lines[0], "ab\xEF\xBF\xBD");
    EXPECT_EQ(bad.viaName(), "accessibility");
}

}  // namespace
}  // namespace zendrik
