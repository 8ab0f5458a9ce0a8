#include "screen/ocr.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "screen/ocr_prepare.h"
#include "unit/ocr/fake_engine.h"

namespace zendrik {
namespace {

using testing::BlobEngine;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::paintBlob;
using testing::whiteImage;

struct BandCase {
    int height;
    double scale;
    std::vector<RowRange> bands;
};

TEST(OcrBands, DetailedBandsFollowScaleAndOverlap) {
    const std::vector<BandCase> cases{
        {1800, 2, {{0, 490}, {410, 940}, {860, 1390}, {1310, 1800}}},
        // scale 1: a 900-row image enlarged to 1800 rows, overlap 80
        {1800, 1, {{0, 530}, {370, 980}, {820, 1430}, {1270, 1800}}},
    };
    for (const auto& c : cases) {
        EXPECT_THAT(detailedBands(c.height, 4, c.scale), ElementsAreArray(c.bands)) << c.scale;
    }
    EXPECT_THAT(detailedBands(1800, 1, 2), ElementsAre(RowRange{0, 1800}));
    EXPECT_THAT(detailedBands(1800, 0, 2), ElementsAre(RowRange{0, 1800}));
}

TEST(OcrBands, BandRowsAndTiles) {
    EXPECT_EQ(bandRows(1800, 0.5, 0.5), (RowRange{900, 901}));
    EXPECT_EQ(bandRows(1800, 0.25, 0.5), (RowRange{450, 900}));
    const Rect tile = rowsTile({410, 940}, 1800);
    EXPECT_DOUBLE_EQ(tile.x, 0);
    EXPECT_DOUBLE_EQ(tile.y, 1 - 940.0 / 1800);
    EXPECT_DOUBLE_EQ(tile.width, 1);
    EXPECT_DOUBLE_EQ(tile.height, 530.0 / 1800);
}

std::vector<int> sortedHeights(BlobEngine& engine, int enlarge) {
    std::lock_guard lock(engine.mutex);
    std::vector<int> h;
    for (const auto& c : engine.calls) {
        EXPECT_EQ(c.enlarge, enlarge);
        h.push_back(c.height);
    }
    std::sort(h.begin(), h.end());
    return h;
}

TEST(OcrDetailed, BandsAreCutFromTheImageAndEnlargedBelowScale2) {
    struct Case {
        double scale;
        int imageHeight;
        int enlarge;
        std::vector<int> heights;  // rows of the image handed to the engine, per band
    };
    // 0-490, 410-940, 860-1390, 1310-1800 at scale 2; at scale 1 the enlarged bands 0-530,
    // 370-980, 820-1430, 1270-1800 are rows 0-265, 185-490, 410-715, 635-900 of the capture.
    for (const Case& c : {Case{2, 1800, 1, {490, 490, 530, 530}}, Case{1, 900, 2, {265, 265, 305, 305}}}) {
        auto engine = std::make_shared<BlobEngine>();
        OCR ocr(engine, {.threads = 2, .cacheBytes = 0});  // the blank bands look alike
        Image image = whiteImage(8, c.imageHeight);
        ocr.recognizeDetailed(image, ScreenInfo{0, {0, 0, 8, c.imageHeight / c.scale}, c.scale, 1});
        EXPECT_EQ(sortedHeights(*engine, c.enlarge), c.heights) << c.scale;
    }
}

// Blobs at rows 10-30, 260-280 (across the first strip boundary), 300-312 and 1060-1075.
Image blobImage() {
    Image image = whiteImage(64, 1080);
    paintBlob(image, 10, 30, 1);
    paintBlob(image, 260, 280, 2);
    paintBlob(image, 300, 312, 3);
    paintBlob(image, 1060, 1075, 4);
    return image;
}

struct Seen {
    std::string text;
    Rect box;
    int screen;
    bool operator==(const Seen&) const = default;
};
void PrintTo(const Seen& s, std::ostream* os) {
    *os << s.text << " (" << s.box.x << "," << s.box.y << " " << s.box.width << "x" << s.box.height << ") @"
        << s.screen;
}

std::vector<Seen> seen(const std::vector<TextLinePtr>& lines) {
    std::vector<Seen> out;
    auto r = [](double v) { return std::round(v * 1e6) / 1e6; };
    for (const auto& l : lines) {
        const Rect& b = l->box();
        out.push_back({l->text(), {r(b.x), r(b.y), r(b.width), r(b.height)}, l->screen()});
    }
    return out;
}

TEST(OcrQuick, StripsReportEveryLineOnceAtItsPlace) {
    // The display sits right of the primary one; boxes come out in global points, y upwards.
    const ScreenInfo screen{3, {100, 0, 64, 1080}, 1, 7};
    const std::vector<Seen> expected{
        {"blob1", {100, 1050, 64, 20}, 3},
        {"blob2", {100, 800, 64, 20}, 3},
        {"blob3", {100, 768, 64, 12}, 3},
        {"blob4", {100, 5, 64, 15}, 3},
    };
    for (unsigned strips : {1u, 4u}) {
        auto engine = std::make_shared<BlobEngine>();
        OCR ocr(engine, {.threads = 4, .quickStrips = strips});
        EXPECT_EQ(seen(ocr.recognize(blobImage(), screen)), expected) << strips << " strips";
        EXPECT_EQ(engine->calls.size(), strips);
    }
}

TEST(OcrQuick, TileMapsThePartOfTheDisplay) {
    auto engine = std::make_shared<BlobEngine>();
    OCR ocr(engine, {.threads = 1});
    Image image = whiteImage(16, 100);
    paintBlob(image, 50, 60, 5);
    // The image shows the right half of the top half of a 200 x 400 display.
    const ScreenInfo screen{0, {0, 0, 200, 400}, 1, 0};
    auto lines = ocr.recognize(image, screen, Rect{0.5, 0.5, 0.5, 0.5});
    EXPECT_THAT(seen(lines), ElementsAre(Seen{"blob5", {100, 280, 100, 20}, 0}));
}

TEST(OcrDetailed, LinesComeBandByBandWithOverlapDuplicates) {
    auto engine = std::make_shared<BlobEngine>();
    OCR ocr(engine, {.threads = 4});
    // Enlarged bands 0-620, 460-1160, 1000-1700, 1540-2160: capture rows 0-310, 230-580, 500-850,
    // 770-1080. Blob 2 (260-280) lies in the first two, blob 3 (300-312) whole only in the second.
    auto lines = ocr.recognizeDetailed(blobImage(), ScreenInfo{0, {0, 0, 64, 1080}, 1, 0});
    std::vector<std::string> texts;
    for (const auto& l : lines) texts.push_back(l->text());
    EXPECT_THAT(texts, ElementsAre("blob1", "blob2", "blob3", "blob2", "blob3", "blob4"));
    const auto boxes = seen(lines);
    EXPECT_EQ(boxes[1].box, (Rect{0, 800, 64, 20}));
    EXPECT_EQ(boxes[3].box, (Rect{0, 800, 64, 20}));
    EXPECT_EQ(boxes[4].box, (Rect{0, 768, 64, 12}));
    EXPECT_EQ(boxes[2].box, (Rect{0, 770, 64, 10}));  // cut at the first band's bottom
}

TEST(OcrDetailed, BandsReadInPiecesGiveTheSameLines) {
    const ScreenInfo screen{0, {0, 0, 64, 1080}, 1, 0};
    auto whole = std::make_shared<BlobEngine>();
    auto pieces = std::make_shared<BlobEngine>();
    OCR a(whole, {.threads = 4});
    OCR b(pieces, {.threads = 4, .detailedSplit = 2, .cacheBytes = 0});  // count every piece
    EXPECT_EQ(seen(b.recognizeDetailed(blobImage(), screen)), seen(a.recognizeDetailed(blobImage(), screen)));
    EXPECT_EQ(pieces->calls.size(), 8u);
}

TEST(OcrBand, OneBandAndItsEdges) {
    auto engine = std::make_shared<BlobEngine>();
    OCR ocr(engine, {.threads = 1});
    const ScreenInfo screen{0, {0, 0, 64, 1080}, 1, 0};
    const Image image = blobImage();
    EXPECT_THAT(seen(ocr.recognizeBand(image, screen, 250.0 / 1080, 290.0 / 1080)),
                ElementsAre(Seen{"blob2", {0, 800, 64, 20}, 0}));
    EXPECT_EQ(engine->calls.back().height, 40);
    EXPECT_EQ(engine->calls.back().enlarge, 2);
    ocr.recognizeBand(image, screen, 0.5, 0.5);
    EXPECT_EQ(engine->calls.back().height, 1);
    const auto before = engine->calls.size();
    EXPECT_TRUE(ocr.recognizeBand(image, screen, 1.0, 1.0).empty());
    EXPECT_TRUE(ocr.recognizeBand(Image{}, screen, 0, 1).empty());
    EXPECT_EQ(engine->calls.size(), before);
}

TEST(OcrFailure, AFailingEngineGivesNoLinesAndIsAskedAgainNextTime) {
    auto engine = std::make_shared<BlobEngine>();
    engine->failing = true;
    OCR ocr(engine, {.threads = 2, .quickStrips = 1});
    const ScreenInfo screen{0, {0, 0, 64, 1080}, 1, 0};
    EXPECT_TRUE(ocr.recognize(blobImage(), screen).empty());
    EXPECT_TRUE(ocr.recognizeDetailed(blobImage(), screen).empty());
    engine->failing = false;
    EXPECT_EQ(ocr.recognize(blobImage(), screen).size(), 4u);
    EXPECT_EQ(engine->calls.size(), 6u);

    // An engine that throws is a failure too.
    struct Throwing : RecognitionEngine {
        std::optional<std::vector<Observation>> recognize(const GrayImage&, int) override {
            throw std::runtime_error("boom");
        }
    };
    OCR throwing(std::make_shared<Throwing>(), {.threads = 1});
    EXPECT_TRUE(throwing.recognizeDetailed(blobImage(), screen).empty());
}

TEST(OcrCache, IdenticalPixelsAreRecognisedOnce) {
    auto engine = std::make_shared<BlobEngine>();
    OCR ocr(engine, {.threads = 4});
    const ScreenInfo screen{0, {0, 0, 64, 1080}, 1, 0};
    Image image = blobImage();
    const auto first = seen(ocr.recognizeDetailed(image, screen));
    EXPECT_EQ(engine->calls.size(), 4u);
    EXPECT_EQ(seen(ocr.recognizeDetailed(image, screen)), first);
    EXPECT_EQ(engine->calls.size(), 4u);

    // A change in the last band only: that band alone is recognised again.
    paintBlob(image, 1000, 1010, 6);
    ocr.recognizeDetailed(image, screen);
    ASSERT_EQ(engine->calls.size(), 5u);
    EXPECT_EQ(engine->calls.back().height, 310);

    // A band rescan of unchanged rows is recognised once, in two parts (270 rows); the quick pass
    // is not enlarged, so its strips are entries of their own.
    ocr.recognizeBand(image, screen, 0.25, 0.5);
    ocr.recognizeBand(image, screen, 0.25, 0.5);
    EXPECT_EQ(engine->calls.size(), 7u);
    ocr.recognize(image, screen);
    EXPECT_GT(engine->calls.size(), 7u);
    EXPECT_GT(ocr.cacheStats().hits, 0u);
}

TEST(OcrCache, PassesReadingTheSamePixelsAtOnceRecogniseThemOnce) {
    // At scale 2 the detailed pass is not enlarged and its bands are the quick pass's strips. With
    // a worker free for every piece, the detailed pieces arrive while the quick ones are still
    // being recognised.
    auto engine = std::make_shared<BlobEngine>();
    engine->gated = true;
    OCR ocr(engine, {.threads = 8});
    const ScreenInfo screen{0, {0, 0, 32, 900}, 2, 0};
    Image image = whiteImage(64, 1800);
    const int rows[] = {100, 250, 550, 700, 1000, 1150, 1450, 1650};  // none in an overlap
    for (int k = 0; k < 8; ++k) paintBlob(image, rows[k], rows[k] + 20, k + 1);

    std::vector<TextLinePtr> quick, detailed;
    std::thread q([&] { quick = ocr.recognize(image, screen); });
    {
        std::unique_lock lock(engine->mutex);
        engine->entered.wait(lock, [&] { return engine->calls.size() == 4; });
    }
    std::thread d([&] { detailed = ocr.recognizeDetailed(image, screen); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    engine->open();
    q.join();
    d.join();
    EXPECT_EQ(engine->calls.size(), 4u);
    EXPECT_EQ(seen(quick).size(), 8u);
    EXPECT_EQ(seen(detailed), seen(quick));

    // A failure reaches the waiting pieces too, and is not kept: the next scan asks again.
    Image other = whiteImage(64, 1800);
    for (int k = 0; k < 8; ++k) paintBlob(other, rows[k], rows[k] + 20, k + 7);
    {
        std::lock_guard lock(engine->mutex);
        engine->gated = true;
    }
    engine->failing = true;
    std::thread q2([&] { quick = ocr.recognize(other, screen); });
    {
        std::unique_lock lock(engine->mutex);
        engine->entered.wait(lock, [&] { return engine->calls.size() == 8; });
    }
    std::thread d2([&] { detailed = ocr.recognizeDetailed(other, screen); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    engine->open();
    q2.join();
    d2.join();
    EXPECT_EQ(engine->calls.size(), 8u);
    EXPECT_TRUE(quick.empty());
    EXPECT_TRUE(detailed.empty());
    engine->failing = false;
    EXPECT_EQ(seen(ocr.recognize(other, screen)).size(), 8u);
    EXPECT_EQ(engine->calls.size(), 12u);

    // With fewer workers than bands the quick pass still reads the four bands at scale 2.
    for (unsigned threads : {1u, 2u}) {
        auto few = std::make_shared<BlobEngine>();
        OCR small(few, {.threads = threads});
        EXPECT_EQ(seen(small.recognize(image, screen)).size(), 8u);
        EXPECT_EQ(seen(small.recognizeDetailed(image, screen)).size(), 8u);
        EXPECT_EQ(few->calls.size(), 4u) << threads << " workers";
    }
}

TEST(OcrCache, MemoryStaysWithinItsBound) {
    auto engine = std::make_shared<BlobEngine>();
    OCR ocr(engine, {.threads = 1, .quickStrips = 1, .cacheBytes = 500});
    const ScreenInfo screen{0, {0, 0, 64, 100}, 1, 0};
    for (int k = 1; k <= 12; ++k) {
        Image image = whiteImage(64, 100);
        paintBlob(image, 10, 20, k);
        ocr.recognize(image, screen);
        EXPECT_LE(ocr.cacheStats().bytes, 500u);
    }
    EXPECT_LT(ocr.cacheStats().entries, 12u);
}

TEST(OcrPool, QuickPiecesRunBeforeWaitingDetailedOnes) {
    auto engine = std::make_shared<BlobEngine>();
    OCR ocr(engine, {.threads = 1, .quickStrips = 1});
    const ScreenInfo screen{0, {0, 0, 64, 1080}, 1, 0};
    const Image image = blobImage();
    // Occupy the only worker, queue a detailed pass, then a quick one.
    std::promise<void> release;
    auto busy = ocr.run([f = release.get_future().share()] { f.wait(); });
    std::thread detailed([&] { ocr.recognizeDetailed(image, screen); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::thread quick([&] { ocr.recognize(image, screen); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    release.set_value();
    detailed.join();
    quick.join();
    ASSERT_EQ(engine->calls.size(), 5u);
    EXPECT_EQ(engine->calls[0].enlarge, 1);  // the quick pass
    for (int i = 1; i < 5; ++i) EXPECT_EQ(engine->calls[i].enlarge, 2);
}

TEST(OcrPool, NestedRequestsOnTheOnlyWorkerFinish) {
    auto engine = std::make_shared<BlobEngine>();
    OCR ocr(engine, {.threads = 1});
    const ScreenInfo screen{0, {0, 0, 64, 1080}, 1, 0};
    const Image image = blobImage();
    auto lines = ocr.run([&] { return ocr.recognizeDetailed(image, screen); });
    ASSERT_EQ(lines.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_EQ(lines.get().size(), 6u);
}

TEST(OcrPool, WarmUpReadiesEveryWorker) {
    auto engine = std::make_shared<BlobEngine>();
    OCR ocr(engine, {.threads = 3});
    ocr.warmUp();
    EXPECT_EQ(engine->prepared.size(), 3u);
    EXPECT_EQ(engine->calls.size(), 1u);
    // The sample is read on a worker, not on the caller's thread (which would build a fourth).
    EXPECT_EQ(engine->threads.size(), 1u);
    EXPECT_EQ(engine->prepared.count(*engine->threads.begin()), 1u);
    // Also from a worker of the pool itself, as at start-up.
    OCR other(engine, {.threads = 2});
    other.run([&] { other.warmUp(); }).wait();
    EXPECT_EQ(engine->prepared.size(), 5u);
}

TEST(OcrRangeBox, OrlInHelloWorldIsSplitByEstimatedWidths) {
    // "Hello world": the glyphs of "world" span 0.5-0.6 of a 1000-point-wide display.
    Observation obs{"Hello world", {0.1, 0.4, 0.5, 0.05}, {}};
    for (int i = 0; i < 5; ++i) {
        const Rect hello{0.1 + 0.06 * i, 0.4, 0.05, 0.05};
        obs.glyphs.push_back({TextPos(i), TextPos(i + 1), hello, {0.1, 0.4, 0.3, 0.05}});
        const Rect world{0.5 + 0.02 * i, 0.4, 0.02, 0.05};
        obs.glyphs.push_back({TextPos(6 + i), TextPos(7 + i), world, {0.5, 0.4, 0.1, 0.05}});
    }
    OCR ocr(std::make_shared<testing::ScriptedEngine>(std::vector{obs}), {.threads = 1, .quickStrips = 1});
    auto lines = ocr.recognize(whiteImage(10, 10), ScreenInfo{0, {0, 0, 1000, 1000}, 2, 0});
    ASSERT_EQ(lines.size(), 1u);
    auto part = lines[0]->rangeBox()(7, 10);  // "orl"
    ASSERT_TRUE(part);
    EXPECT_NEAR(part->x, 500 + 1.45 * 100 / 4.52, 1e-9);
    EXPECT_NEAR(part->width, 2.07 * 100 / 4.52, 1e-9);
    EXPECT_NEAR(part->y, 400, 1e-9);
    EXPECT_NEAR(part->height, 50, 1e-9);
}

TEST(OcrRangeBox, GlyphBoxesAreClippedToTheirWordAndTakeTheLineHeight) {
    Observation obs{"ab", {0, 0.2, 1, 0.5}, {}};
    obs.glyphs.push_back({0, 1, {0.10, 0.3, 0.2, 0.1}, {0.15, 0.3, 0.3, 0.1}});
    obs.glyphs.push_back({1, 2, {0.30, 0.3, 0.2, 0.1}, {0.15, 0.3, 0.3, 0.1}});
    const auto both = glyphRangeBox(obs, 0, 2);
    ASSERT_TRUE(both);
    EXPECT_NEAR(both->x, 0.15, 1e-12);
    EXPECT_NEAR(both->width, 0.30, 1e-12);
    EXPECT_NEAR(both->y, 0.2, 1e-12);
    EXPECT_NEAR(both->height, 0.5, 1e-12);
    EXPECT_FALSE(glyphRangeBox(obs, 2, 2));
    EXPECT_FALSE(glyphRangeBox(Observation{"ab", {0, 0, 1, 1}, {}}, 0, 1));
}

TEST(OcrPrepare, LightTextOnDarkIsTurnedDarkOnLight) {
    Image image = whiteImage(100, 40);
    // Left half: dark background (20) with a light stroke (230); right half: black on white.
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 50; ++x) {
            std::uint8_t* p = image.row(y) + 4 * x;
            p[0] = p[1] = p[2] = (x == 25) ? 230 : 20;
        }
        std::uint8_t* p = image.row(y) + 4 * 75;
        p[0] = p[1] = p[2] = 0;
    }
    const GrayImage gray = prepareForRecognition(image, 0, 40);
    ASSERT_EQ(gray.width, 100);
    ASSERT_EQ(gray.height, 40);
    EXPECT_EQ(gray.at(25, 20), 255 - (230 - 20));  // the light stroke became dark, at its contrast
    EXPECT_EQ(gray.at(10, 20), 255);               // its background white
    EXPECT_EQ(gray.at(75, 20), 0);                 // dark on light stays
    EXPECT_EQ(gray.at(90, 20), 255);
    EXPECT_EQ(prepareForRecognition(image, 10, 20).height, 10);
    EXPECT_TRUE(prepareForRecognition(image, 30, 10).isEmpty());
}

TEST(OcrPrepare, EachPixelFollowsTheBackgroundItSitsOn) {
    // Black wallpaper | white window with a black stroke two pixels from its edge | a dark grey
    // terminal with a light stroke.
    Image image = whiteImage(160, 60);
    auto paint = [&](int x0, int x1, int y0, int y1, std::uint8_t value) {
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                std::uint8_t* p = image.row(y) + 4 * x;
                p[0] = p[1] = p[2] = value;
            }
        }
    };
    paint(0, 50, 0, 60, 0);
    paint(52, 54, 20, 40, 0);
    paint(100, 160, 0, 60, 30);
    paint(130, 132, 20, 40, 200);
    const GrayImage gray = prepareForRecognition(image, 0, 60);
    EXPECT_EQ(gray.at(52, 30), 0);    // the stroke by the edge stays dark
    EXPECT_EQ(gray.at(50, 30), 255);  // and the window's margin light
    EXPECT_EQ(gray.at(10, 30), 255);  // both dark backgrounds become white
    EXPECT_EQ(gray.at(120, 30), 255);
    EXPECT_EQ(gray.at(130, 30), 255 - (200 - 30));
    EXPECT_EQ(gray.at(48, 30), 0);  // the inverted wallpaper keeps a rim where the window's edge was
}

TEST(OcrPrepare, HashSeesEveryPixelButNotRowPadding) {
    Image a = whiteImage(5, 3);
    Image b = a;
    EXPECT_EQ(pixelHash(a, 0, 3), pixelHash(b, 0, 3));
    b.row(2)[4 * 4 + 1] = 7;  // last pixel
    EXPECT_NE(pixelHash(a, 0, 3), pixelHash(b, 0, 3));
    EXPECT_EQ(pixelHash(a, 0, 2), pixelHash(b, 0, 2));
    Image padded(5, 3);
    padded.stride = 24;
    padded.bytes.assign(24 * 3, 255);
    padded.bytes[20] = 0;  // padding only
    EXPECT_EQ(pixelHash(padded, 0, 3), pixelHash(a, 0, 3));
}

}  // namespace
}  // namespace zendrik
