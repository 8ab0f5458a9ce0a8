// Taking our overlay out of a screen copy: a faint fill is undone to within a level, stronger
// pixels and our own windows become the surrounding colour, so that no edge is left there.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/wayland/overlay_ledger.h"

namespace zendrik::wayland {
namespace {

// Composites a premultiplied overlay pixel over `below` as the compositor does (rounded).
std::uint8_t over(int overlay, int alpha, int below) {
    return static_cast<std::uint8_t>(overlay + (below * (255 - alpha) + 127) / 255);
}

TEST(OverlayUndo, FaintFillsComeOutWithinALevel) {
    const int w = 64, h = 8;
    Image below(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                below.row(y)[4 * x + c] = static_cast<std::uint8_t>((x * 4 + y * 9 + c * 50) % 256);
    // A 25 % black dim on the left half, a 35 % yellow box on the right half.
    OverlayPicture o{w, h, 4 * w, std::vector<std::uint8_t>(static_cast<std::size_t>(4 * w * h))};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = o.pixels.data() + 4 * (y * w + x);
            if (x < w / 2) {
                p[3] = 64;
            } else {
                p[3] = 89;
                p[2] = 89;              // red 255 × 0.35
                p[1] = 89 * 204 / 255;  // green 204 × 0.35
            }
        }
    Image copy = below;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* p = o.pixels.data() + 4 * (y * w + x);
            for (int c = 0; c < 3; ++c) copy.row(y)[4 * x + c] = over(p[c], p[3], below.row(y)[4 * x + c]);
        }
    undoOverlay(copy, &o, {});
    int worst = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                worst = std::max(worst, std::abs(copy.row(y)[4 * x + c] - below.row(y)[4 * x + c]));
    EXPECT_LE(worst, 1);
}

TEST(OverlayUndo, UnknownPixelsTakeTheirNeighbours) {
    Image img(8, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 8; ++x) img.row(y)[4 * x] = static_cast<std::uint8_t>(10 * x + 1);
    // An outline pixel (opaque) at x = 3 of row 0; our window over x 5..7 of row 1; all of row 2.
    OverlayPicture o{8, 3, 32, std::vector<std::uint8_t>(96)};
    o.pixels[4 * 3 + 3] = 255;
    undoOverlay(img, &o, {PixelRect{5, 1, 3, 1}, PixelRect{0, 2, 8, 1}});
    EXPECT_EQ(img.row(0)[4 * 3], 41);  // from x = 4, nearer the middle of the row around it
    EXPECT_EQ(img.row(1)[4 * 5], 41);
    EXPECT_EQ(img.row(1)[4 * 7], 41);
    EXPECT_EQ(img.row(2)[4 * 7], 41);  // the whole row from the one above
    EXPECT_EQ(img.row(2)[4 * 0], 1);
    // A picture of another size counts as none.
    Image other(4, 4);
    other.row(0)[0] = 7;
    undoOverlay(other, &o, {});
    EXPECT_EQ(other.row(0)[0], 7);
}

// An outline's stroke just right of a letter: the stroke's pixels take the background, not the
// letter's edge (which would draw a dash joining two words), on light and on dark pages.
TEST(OverlayUndo, StrokesBesideALetterTakeTheBackground) {
    const struct { std::uint8_t background, letter; } pages[] = {{240, 20}, {30, 220}};
    for (const auto& page : pages) {
        Image img(24, 1);
        for (int x = 0; x < 24; ++x)
            for (int c = 0; c < 3; ++c) img.row(0)[4 * x + c] = page.background;
        // The letter's last columns at x 7..9, the stroke over x 10..12.
        for (int x = 7; x < 10; ++x)
            for (int c = 0; c < 3; ++c) img.row(0)[4 * x + c] = page.letter;
        OverlayPicture o{24, 1, 96, std::vector<std::uint8_t>(96)};
        for (int x = 10; x < 13; ++x) o.pixels[4 * x + 3] = 255;
        undoOverlay(img, &o, {});
        for (int x = 10; x < 13; ++x)
            EXPECT_EQ(img.row(0)[4 * x], page.background) << "x " << x << " on " << int(page.background);
        EXPECT_EQ(img.row(0)[4 * 9], page.letter);
    }
}

// An outline that comes and goes leaves the copy as it was before it came: the pixels under its
// strokes are the ones the last copy without it had (so no change is seen and the words read the
// same); our own window's pixels never come from what lay under it.
TEST(OverlayUndo, PixelsUnderAnOutlineComeFromTheLastCopyThatSawThem) {
    const int w = 16, h = 4;
    Image page(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) page.row(y)[4 * x + c] = (x + y) % 3 ? 240 : 20;  // letters
    PixelMemory memory;
    Image first = page;
    undoOverlay(first, nullptr, {}, &memory);
    EXPECT_EQ(first.bytes, page.bytes);

    // An opaque stroke down column 5, our window over columns 12..15.
    OverlayPicture o{w, h, 4 * w, std::vector<std::uint8_t>(static_cast<std::size_t>(4 * w * h))};
    Image second = page;
    for (int y = 0; y < h; ++y) {
        std::uint8_t* p = o.pixels.data() + 4 * (y * w + 5);
        p[3] = p[2] = p[1] = 255;
        std::fill_n(second.row(y) + 4 * 5, 3, 255);
        std::fill_n(second.row(y) + 4 * 12, 3, 128);
    }
    undoOverlay(second, &o, {PixelRect{12, 0, 4, h}}, &memory);
    for (int y = 0; y < h; ++y) {
        EXPECT_EQ(second.row(y)[4 * 5], page.row(y)[4 * 5]) << "row " << y;
        EXPECT_EQ(second.row(y)[4 * 14], second.row(y)[4 * 11]) << "row " << y;  // from its left
    }

    // The change frames see what lay under our window before it came.
    Image frame = second;
    fillFromMemory(frame, memory, {PixelRect{12, 0, 4, h}});
    for (int y = 0; y < h; ++y)
        for (int x = 12; x < 16; ++x) EXPECT_EQ(frame.row(y)[4 * x], page.row(y)[4 * x]) << x << "," << y;

    // Without a memory (or one of another size), the stroke takes its surroundings.
    PixelMemory small;
    Image tiny(4, 4);
    undoOverlay(tiny, nullptr, {}, &small);
    Image third = page;
    for (int y = 0; y < h; ++y) std::fill_n(third.row(y) + 4 * 5, 3, 255);
    undoOverlay(third, &o, {}, &small);
    EXPECT_EQ(small.image.width, w);
    EXPECT_EQ(third.row(1)[4 * 5], 240);  // the letter pixel under the stroke is lost
}

// A change frame whose damage lies only in our own windows (the bar's blinking cursor) can tell
// nothing new; one that reaches a pixel outside them can.
TEST(OverlayLedger, DamageOnlyWithinOurWindows) {
    const std::vector<PixelRect> bar{{100, 50, 540, 52}, {100, 102, 540, 300}};  // the bar, the list
    const struct {
        std::vector<PixelRect> damage;
        bool within;
    } cases[] = {
        {{{120, 60, 2, 20}}, true},                       // the cursor
        {{{120, 90, 10, 30}}, true},                      // across bar and list
        {{{120, 60, 2, 20}, {700, 500, 40, 10}}, false},  // and a terminal
        {{{95, 60, 10, 10}}, false},                      // over the bar's left edge
        {{{120, 380, 10, 30}}, false},                    // below the list
        {{}, false},                                      // no damage told
    };
    for (const auto& c : cases) {
        const auto& d = c.damage.empty() ? PixelRect{} : c.damage.front();
        EXPECT_EQ(damageOnlyWithin(c.damage, bar), c.within)
            << d.x << "," << d.y << " " << d.width << "x" << d.height;
    }
}

TEST(OverlayLedger, CommitsWaitWhileACopyIsTaken) {
    OverlayLedger ledger;
    std::string resumed;
    ledger.setResume([&](const std::string& output) { resumed = output; });
    auto picture = std::make_shared<OverlayPicture>();
    ledger.committed("HEADLESS-1", picture);
    EXPECT_EQ(ledger.commits("HEADLESS-1"), 1u);
    EXPECT_EQ(ledger.beginCapture("HEADLESS-1"), picture);
    EXPECT_FALSE(ledger.mayCommit("HEADLESS-1"));
    EXPECT_TRUE(ledger.mayCommit("HEADLESS-2"));
    ledger.endCapture("HEADLESS-1");
    EXPECT_TRUE(ledger.mayCommit("HEADLESS-1"));
    EXPECT_EQ(resumed, "HEADLESS-1");
}

}  // namespace
}  // namespace zendrik::wayland
