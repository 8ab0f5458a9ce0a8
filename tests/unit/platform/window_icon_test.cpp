#include "platform/x11/window_icon.h"

#include <gtest/gtest.h>

#include <vector>

namespace zendrik::x11 {
namespace {

// A _NET_WM_ICON value with one square icon per side, each filled with 0xAARRGGBB = side.
std::vector<std::uint32_t> icons(std::initializer_list<std::uint32_t> sides) {
    std::vector<std::uint32_t> v;
    for (std::uint32_t s : sides) {
        v.push_back(s);
        v.push_back(s);
        v.insert(v.end(), static_cast<std::size_t>(s) * s, 0x80000000u | s);
    }
    return v;
}

TEST(WindowIcons, TheSmallestAtLeastTheWantedSizeElseTheLargest) {
    struct Case {
        std::vector<std::uint32_t> value;
        int side;
        int picked;  // 0: none
    };
    const Case cases[] = {
        {icons({16, 32, 48, 128}), 32, 32},
        {icons({128, 48, 16}), 32, 48},
        {icons({16, 24}), 32, 24},
        {icons({64}), 32, 64},
        {{}, 32, 0},
        {{5, 5, 1, 2}, 32, 0},  // too short
        {{0, 0}, 32, 0},
    };
    for (const Case& c : cases) {
        const ImagePtr image = WindowIcons::pick(c.value, c.side);
        if (c.picked == 0) {
            EXPECT_FALSE(image);
            continue;
        }
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width, c.picked);
        // 0x80 0000 side in memory: B = side, G = 0, R = 0, A = 0x80.
        EXPECT_EQ(image->row(0)[0], c.picked);
        EXPECT_EQ(image->row(0)[3], 0x80);
    }
    // A malformed entry after good ones ends the list; the good ones count.
    std::vector<std::uint32_t> v = icons({16});
    v.insert(v.end(), {1000000, 1000000, 1});
    ASSERT_TRUE(WindowIcons::pick(v, 32));
    EXPECT_EQ(WindowIcons::pick(v, 32)->width, 16);
}

}  // namespace
}  // namespace zendrik::x11
