#include "screen/ocr_regions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "screen/ocr.h"
#include "unit/ocr/fake_engine.h"

namespace zendrik {

void PrintTo(const PixelRect& r, std::ostream* os) {
    *os << "{" << r.x << ", " << r.y << ", " << r.width << ", " << r.height << "}";
}

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::whiteImage;

// Dark strokes in every other column of the rectangle, as glyphs make them (the row below steps
// back to the background, so a block's ink ends one row lower).
void paintText(Image& image, int x, int y, int w, int h, std::uint8_t level = 0) {
    for (int row = y; row < y + h; ++row) {
        std::uint8_t* p = image.row(row);
        for (int col = x; col < x + w; col += 2) p[4 * col] = p[4 * col + 1] = p[4 * col + 2] = level;
    }
}

// A one-pixel frame, as a window's border draws it.
void paintFrame(Image& image, int x, int y, int w, int h) {
    for (int col = x; col < x + w; ++col) {
        for (int row : {y, y + h - 1}) {
            std::uint8_t* p = image.row(row) + 4 * col;
            p[0] = p[1] = p[2] = 90;
        }
    }
    for (int row = y; row < y + h; ++row) {
        for (int col : {x, x + w - 1}) {
            std::uint8_t* p = image.row(row) + 4 * col;
            p[0] = p[1] = p[2] = 90;
        }
    }
}

OCR::Options regionOptions();
std::vector<std::string> texts(const std::vector<TextLinePtr>& lines);

struct RegionCase {
    const char* what;
    std::function<void(Image&)> paint;
    std::vector<PixelRect> regions;
};

TEST(OcrRegions, RegionsFollowTheInkAndTheGapsBetweenIt) {
    const std::vector<RegionCase> cases{
        {"a flat image has none", [](Image&) {}, {}},
        {"two blocks apart are two regions, largest first, each with its margin",
         [](Image& im) {
             paintText(im, 10, 10, 50, 20);
             paintText(im, 120, 60, 60, 20);
         },
         {{116, 56, 68, 29}, {6, 6, 58, 29}}},
        {"lines a few rows apart stay one paragraph",
         [](Image& im) {
             paintText(im, 10, 10, 100, 10);
             paintText(im, 10, 24, 100, 10);
         },
         {{6, 6, 108, 33}}},
        {"a window's frame is no text: only what it holds is a region",
         [](Image& im) {
             paintFrame(im, 20, 20, 160, 70);
             paintText(im, 40, 40, 60, 12);
         },
         {{36, 36, 68, 21}}},
        {"specks and rules too small for text are dropped",
         [](Image& im) { paintText(im, 50, 50, 2, 2); },
         {}},
        {"ink everywhere (a patterned wallpaper) is one region",
         [](Image& im) {
             for (int y = 0; y < im.height; ++y)
                 for (int x = y % 2; x < im.width; x += 2) im.row(y)[4 * x] = im.row(y)[4 * x + 1] = 0;
         },
         {{0, 0, 200, 100}}},
    };
    for (const RegionCase& c : cases) {
        Image image = whiteImage(200, 100);
        c.paint(image);
        EXPECT_THAT(textRegions(image), ElementsAreArray(c.regions)) << c.what;
    }
}

TEST(OcrRegions, KnownWindowsAreCutOnTheirOwnAndTheWallpaperIsLeftOut) {
    // A patterned wallpaper joins everything into one region when the windows are not known.
    Image image = whiteImage(300, 200);
    for (int y = 0; y < image.height; ++y)
        for (int x = y % 2; x < image.width; x += 2) image.row(y)[4 * x] = image.row(y)[4 * x + 1] = 0;
    auto window = [&](int x, int y, int w, int h) {
        for (int row = y; row < y + h; ++row)
            std::fill(image.row(row) + 4 * x, image.row(row) + 4 * (x + w), 255);
        image.windows.push_back({x, y, w, h});
        image.knowsWindows = true;
    };
    window(10, 10, 150, 100);
    paintText(image, 20, 20, 60, 12);
    paintText(image, 20, 90, 60, 12);  // beside the upper window, which covers the lower one's corner
    window(100, 80, 150, 100);
    paintText(image, 180, 150, 50, 12);
    EXPECT_THAT(textRegions(image), ElementsAre(PixelRect{16, 16, 68, 21}, PixelRect{16, 86, 68, 21},
                                                PixelRect{176, 146, 58, 21}));
    // No window at all: nothing but wallpaper.
    image.windows.clear();
    EXPECT_TRUE(textRegions(image).empty());
    image.knowsWindows = false;
    EXPECT_EQ(textRegions(image).size(), 1u);
}

TEST(OcrRegions, ATitleBarIsADecorationOfItsOwnAndOnlyWordsStayThere) {
    Image image = whiteImage(300, 200);
    // A frame with a title bar of 20 rows around its client.
    image.knowsWindows = true;
    image.windows = {{20, 20, 200, 120}, {21, 40, 198, 99}};
    paintText(image, 30, 24, 12, 12);   // an icon on the title bar
    paintText(image, 80, 24, 60, 12);   // the title
    paintText(image, 30, 60, 100, 12);  // the client's text
    std::vector<bool> decorations;
    const auto regions = textRegions(image, {}, {}, &decorations);
    ASSERT_EQ(regions.size(), 3u);
    EXPECT_THAT(decorations, ElementsAre(false, true, true));
    EXPECT_EQ(regions[0].y, 56);

    // Each region reads as a word, or as stray letters on the icon.
    struct Stray : RecognitionEngine {
        std::optional<std::vector<Observation>> recognize(const GrayImage& image, int) override {
            Observation o;
            o.text = image.width < 30 ? "[x]" : "title words";
            o.box = Rect{0, 0, 1, 1};
            return std::vector<Observation>{o};
        }
    };
    OCR ocr(std::make_shared<Stray>(), regionOptions());
    const ScreenInfo screen{0, Rect{0, 0, 300, 200}, 1, 0};
    EXPECT_THAT(texts(ocr.recognize(image, screen)), ElementsAre("title words", "title words"));
}

TEST(OcrRegions, GapsAndMarginsAreInPoints) {
    // Lines 14 pixels apart are paragraphs at scale 1 and one paragraph at scale 2.
    Image image = whiteImage(200, 100);
    paintText(image, 10, 10, 100, 20);
    paintText(image, 10, 44, 100, 20);
    EXPECT_EQ(textRegions(image).size(), 2u);
    RegionRules retina;
    retina.scale = 2;
    EXPECT_THAT(textRegions(image, retina), ElementsAre(PixelRect{2, 2, 116, 71}));
}

// Records every image it is given; each image is one line across it, whose confidence the test
// chooses by the image's width and enlargement.
class RegionEngine : public RecognitionEngine {
  public:
    struct Call {
        int width, height, enlarge;
        TextLayout layout;
    };
    std::function<float(int width, int enlarge)> confidence = [](int, int) { return 95.f; };
    // Whether a read of an image fails (failures are not kept: the next scan asks again).
    std::function<bool(int width, int enlarge)> fails = [](int, int) { return false; };
    // Height of the one line, as a share of the image.
    double lineHeight = 1;

    std::optional<std::vector<Observation>> recognize(const GrayImage& image, int enlarge) override {
        return recognize(image, enlarge, TextLayout::page);
    }
    std::optional<std::vector<Observation>> recognize(const GrayImage& image, int enlarge,
                                                      TextLayout layout) override {
        std::lock_guard lock(mutex);
        calls.push_back({image.width, image.height, enlarge, layout});
        threads.insert(std::this_thread::get_id());
        if (fails(image.width, enlarge)) return std::nullopt;
        Observation o;
        o.text = (enlarge == 2 ? "fine" : "quick") + std::to_string(image.width);
        o.box = Rect{0, 0, 1, lineHeight};
        o.confidence = confidence(image.width, enlarge);
        return std::vector<Observation>{o};
    }

    std::vector<Call> callsWith(int enlarge) {
        std::lock_guard lock(mutex);
        std::vector<Call> out;
        for (const Call& c : calls)
            if (c.enlarge == enlarge) out.push_back(c);
        return out;
    }

    std::mutex mutex;
    std::vector<Call> calls;
    std::set<std::thread::id> threads;
};

OCR::Options regionOptions() {
    OCR::Options o;
    o.threads = 2;
    o.layout = OCR::Layout::regions;
    return o;
}

std::vector<std::string> texts(const std::vector<TextLinePtr>& lines) {
    std::vector<std::string> out;
    for (const auto& l : lines) out.push_back(l->text());
    return out;
}

TEST(OcrByRegion, EachRegionIsReadOnItsOwnAndItsLinesLieWhereItIs) {
    auto engine = std::make_shared<RegionEngine>();
    OCR ocr(engine, regionOptions());
    Image image = whiteImage(200, 100);
    paintText(image, 10, 10, 50, 20);   // region 6,6 58×28
    paintText(image, 120, 60, 60, 20);  // region 116,56 68×28
    // A display of 400 × 200 points at scale 0.5: one pixel is two points.
    const ScreenInfo screen{0, Rect{100, 0, 400, 200}, 0.5, 0};
    RegionRules rules;
    rules.scale = 0.5;
    ASSERT_EQ(textRegions(image, rules).size(), 2u);

    const auto lines = ocr.recognize(image, screen);
    // Reading order: the upper region first.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]->text().substr(0, 5), "quick");
    const auto regions = textRegions(image, rules);
    const PixelRect upper = regions[0].y < regions[1].y ? regions[0] : regions[1];
    // Global points, origin bottom-left: x = 100 + 2 px, y = 200 - 2 (y + h).
    EXPECT_DOUBLE_EQ(lines[0]->box().minX(), 100 + 2.0 * upper.x);
    EXPECT_DOUBLE_EQ(lines[0]->box().maxY(), 200 - 2.0 * upper.y);
    EXPECT_DOUBLE_EQ(lines[0]->box().width, 2.0 * upper.width);
    for (const auto& call : engine->calls) EXPECT_EQ(call.layout, TextLayout::block);
}

TEST(OcrByRegion, AFlatScreenNeverReachesTheEngine) {
    auto engine = std::make_shared<RegionEngine>();
    OCR ocr(engine, regionOptions());
    const Image image = whiteImage(300, 200);
    const ScreenInfo screen{0, Rect{0, 0, 300, 200}, 1, 0};
    EXPECT_TRUE(ocr.recognize(image, screen).empty());
    EXPECT_TRUE(ocr.recognizeDetailed(image, screen).empty());
    EXPECT_TRUE(engine->calls.empty());
}

TEST(OcrByRegion, AChangedWindowIsReadAgainAloneAndAMovedOneNotAtAll) {
    auto engine = std::make_shared<RegionEngine>();
    OCR ocr(engine, regionOptions());
    const ScreenInfo screen{0, Rect{0, 0, 300, 200}, 1, 0};
    Image image = whiteImage(300, 200);
    paintText(image, 10, 10, 80, 30);
    paintText(image, 150, 100, 100, 30);
    EXPECT_EQ(ocr.recognize(image, screen).size(), 2u);
    ASSERT_EQ(engine->calls.size(), 2u);

    // Something changes inside the second window only.
    paintText(image, 151, 101, 20, 10, 60);
    EXPECT_EQ(ocr.recognize(image, screen).size(), 2u);
    ASSERT_EQ(engine->calls.size(), 3u);
    EXPECT_EQ(engine->calls[2].width, 108);

    // The first window moves: the same pixels elsewhere are known already.
    Image moved = whiteImage(300, 200);
    paintText(moved, 20, 150, 80, 30);
    EXPECT_EQ(ocr.recognize(moved, screen).size(), 1u);
    EXPECT_EQ(engine->calls.size(), 3u);
}

TEST(OcrByRegion, TheDetailedPassReadsAgainOnlyDoubtfulAndSmallText) {
    auto engine = std::make_shared<RegionEngine>();
    // The 88-pixel-wide region is read doubtfully at first.
    engine->confidence = [](int width, int enlarge) { return enlarge == 1 && width == 88 ? 30.f : 95.f; };
    OCR ocr(engine, regionOptions());
    const ScreenInfo screen{0, Rect{0, 0, 400, 300}, 1, 0};
    Image image = whiteImage(400, 300);
    paintText(image, 10, 10, 80, 30);     // 88 wide: doubtful
    paintText(image, 200, 100, 150, 30);  // 158 wide: sure, 38 rows high
    const auto quick = ocr.recognize(image, screen);
    const auto detailed = ocr.recognizeDetailed(image, screen);

    // The quick pass already reads the doubtful line again; the detailed pass adds nothing for
    // sure text of ordinary size.
    EXPECT_THAT(texts(quick), ElementsAre("fine88", "quick158"));
    EXPECT_THAT(texts(detailed), ElementsAre("fine88", "quick158"));
    const auto enlarged = engine->callsWith(2);
    ASSERT_EQ(enlarged.size(), 1u);
    EXPECT_EQ(enlarged[0].width, 88);

    // Lines 5 points high are small text: the detailed pass reads their region enlarged.
    auto small = std::make_shared<RegionEngine>();
    small->lineHeight = 0.15;
    OCR fine(small, regionOptions());
    (void)fine.recognize(image, screen);
    EXPECT_TRUE(small->callsWith(2).empty());
    EXPECT_THAT(texts(fine.recognizeDetailed(image, screen)), ElementsAre("fine88", "fine158"));
}

TEST(OcrByRegion, ADoubtfulLineWhoseSecondReadingFailsKeepsItsFirst) {
    auto engine = std::make_shared<RegionEngine>();
    engine->confidence = [](int width, int enlarge) { return enlarge == 1 && width == 88 ? 30.f : 95.f; };
    engine->fails = [](int width, int enlarge) { return enlarge == 2 && width == 88; };
    OCR ocr(engine, regionOptions());
    const ScreenInfo screen{0, Rect{0, 0, 400, 300}, 1, 0};
    Image image = whiteImage(400, 300);
    paintText(image, 10, 10, 80, 30);
    paintText(image, 200, 100, 150, 30);
    EXPECT_THAT(texts(ocr.recognize(image, screen)), ElementsAre("quick88", "quick158"));
    EXPECT_THAT(texts(ocr.recognizeDetailed(image, screen)), ElementsAre("quick88", "quick158"));
    EXPECT_FALSE(engine->callsWith(2).empty());
}

TEST(OcrByRegion, TheEngineRunsOnlyOnThePoolsWorkers) {
    // A region known already whose doubtful line is not: its quick lines are handed over at once
    // on the caller's thread, but the line read again goes to a worker (every thread the engine
    // runs on builds an engine of its own, tens of megabytes with Tesseract).
    auto engine = std::make_shared<RegionEngine>();
    engine->confidence = [](int, int enlarge) { return enlarge == 1 ? 30.f : 95.f; };
    std::atomic<bool> failEnlarged{true};
    engine->fails = [&](int, int enlarge) { return enlarge == 2 && failEnlarged.load(); };
    OCR ocr(engine, regionOptions());
    ocr.warmUp();
    const ScreenInfo screen{0, Rect{0, 0, 300, 200}, 1, 0};
    Image image = whiteImage(300, 200);
    paintText(image, 10, 10, 80, 30);
    (void)ocr.recognize(image, screen);
    failEnlarged = false;
    EXPECT_THAT(texts(ocr.recognize(image, screen)), ElementsAre("fine88"));
    EXPECT_EQ(engine->callsWith(2).size(), 2u);
    std::lock_guard lock(engine->mutex);
    EXPECT_EQ(engine->threads.count(std::this_thread::get_id()), 0u);
    EXPECT_LE(engine->threads.size(), 2u);
}

TEST(OcrByRegion, StreamedRegionsComeAsTheyAreReadThePointersFirst) {
    auto engine = std::make_shared<RegionEngine>();
    OCR::Options one = regionOptions();
    one.threads = 1;
    OCR ocr(engine, one);
    const ScreenInfo screen{0, Rect{0, 0, 400, 300}, 1, 0};
    Image image = whiteImage(400, 300);
    paintText(image, 10, 10, 200, 30);   // the larger region, 208 wide
    paintText(image, 250, 200, 80, 30);  // under the pointer, 88 wide
    std::vector<std::string> arrived;
    std::mutex mutex;
    const auto lines =
        ocr.recognizeStreamed(image, screen, PixelPoint{260, 210}, [&](std::vector<TextLinePtr> part) {
            std::lock_guard lock(mutex);
            for (const auto& l : part) arrived.push_back(l->text());
        });
    EXPECT_THAT(arrived, ElementsAre("quick88", "quick208"));
    // The result is in reading order, as recognize gives it.
    EXPECT_THAT(texts(lines), ElementsAre("quick208", "quick88"));

    // A doubtful first reading is handed over at once; the result has it read again.
    auto doubtful = std::make_shared<RegionEngine>();
    doubtful->confidence = [](int, int enlarge) { return enlarge == 1 ? 20.f : 95.f; };
    OCR again(doubtful, one);
    arrived.clear();
    const auto refined =
        again.recognizeStreamed(image, screen, std::nullopt, [&](std::vector<TextLinePtr> part) {
            std::lock_guard lock(mutex);
            for (const auto& l : part) arrived.push_back(l->text());
        });
    EXPECT_THAT(arrived, ElementsAre("quick208", "quick88"));
    EXPECT_THAT(texts(refined), ElementsAre("fine208", "fine88"));
}

TEST(OcrByRegion, KnownRegionsAreHandedOverTogetherBeforeTheOthers) {
    // Two windows unchanged since the last scan and one that changed: the two come in one part (one
    // redraw of the highlights), then the changed one once it is read.
    auto engine = std::make_shared<RegionEngine>();
    OCR::Options one = regionOptions();
    one.threads = 1;
    OCR ocr(engine, one);
    const ScreenInfo screen{0, Rect{0, 0, 400, 300}, 1, 0};
    Image image = whiteImage(400, 300);
    paintText(image, 10, 10, 200, 30);
    paintText(image, 250, 100, 80, 30);
    paintText(image, 20, 200, 120, 30);
    (void)ocr.recognize(image, screen);
    paintText(image, 250, 100, 80, 30, 60);  // the middle window shows something else
    const std::size_t before = engine->calls.size();
    std::vector<std::vector<std::string>> parts;
    (void)ocr.recognizeStreamed(image, screen, std::nullopt,
                                [&](std::vector<TextLinePtr> part) { parts.push_back(texts(part)); });
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_THAT(parts[0], ElementsAre("quick208", "quick128"));
    EXPECT_THAT(parts[1], ElementsAre("quick88"));
    EXPECT_EQ(engine->calls.size(), before + 1);
}

TEST(OcrByRegion, FromScale2BothPassesShareTheBands) {
    auto engine = std::make_shared<RegionEngine>();
    OCR ocr(engine, regionOptions());
    Image image = whiteImage(400, 600);
    paintText(image, 10, 10, 80, 30);
    const ScreenInfo screen{0, Rect{0, 0, 200, 300}, 2, 0};
    (void)ocr.recognize(image, screen);
    for (const auto& call : engine->calls) {
        EXPECT_EQ(call.width, 400);
        EXPECT_EQ(call.layout, TextLayout::page);
    }
}

TEST(OcrByRegion, PreparedRegionsServeBothPassesWithoutTheEngineAndPreparingStopsWhenTold) {
    // Three regions, one of them doubtful (read again enlarged by both passes); then all of small
    // text (read again enlarged by the detailed pass).
    for (const double lineHeight : {1.0, 0.15}) {
        SCOPED_TRACE(lineHeight);
        Image image = whiteImage(400, 300);
        paintText(image, 10, 10, 80, 30);
        paintText(image, 200, 100, 150, 30);
        paintText(image, 200, 200, 120, 30);
        const ScreenInfo screen{0, Rect{0, 0, 400, 300}, 1, 0};
        auto configure = [lineHeight](RegionEngine& e) {
            e.lineHeight = lineHeight;
            e.confidence = [](int width, int enlarge) { return enlarge == 1 && width == 88 ? 30.f : 95.f; };
        };
        auto freshEngine = std::make_shared<RegionEngine>();
        configure(*freshEngine);
        OCR fresh(freshEngine, regionOptions());
        const auto freshQuick = texts(fresh.recognize(image, screen));
        const auto freshDetailed = texts(fresh.recognizeDetailed(image, screen));

        auto engine = std::make_shared<RegionEngine>();
        configure(*engine);
        OCR ocr(engine, regionOptions());
        // Told to stop before the second region: one region read, nothing refined yet.
        int asked = 0;
        EXPECT_FALSE(ocr.prepare(image, screen, std::nullopt, [&](const PixelRect&) { return ++asked < 2; }));
        ASSERT_EQ(engine->calls.size(), 1u);
        EXPECT_EQ(engine->calls[0].enlarge, 1);
        // Asked only for what is not known yet: the first readings of the other two regions, then
        // the regions whose refinement reads more (the doubtful one; every one of small text).
        asked = 0;
        EXPECT_TRUE(
            ocr.prepare(image, screen, std::nullopt, [&](const PixelRect&) { return ++asked, true; }));
        EXPECT_EQ(asked, lineHeight == 1 ? 3 : 5);
        const std::size_t prepared = engine->calls.size();
        // All of it on the calling thread (the idle-priority one), none on the pool.
        EXPECT_EQ(engine->threads, std::set<std::thread::id>{std::this_thread::get_id()});
        asked = 0;
        EXPECT_TRUE(
            ocr.prepare(image, screen, std::nullopt, [&](const PixelRect&) { return ++asked, true; }));
        EXPECT_EQ(asked, 0);

        // Both passes now read nothing and give what a fresh scan gives.
        std::vector<std::string> streamed;
        const auto quick =
            ocr.recognizeStreamed(image, screen, std::nullopt, [&](std::vector<TextLinePtr> part) {
                for (const auto& l : part) streamed.push_back(l->text());
            });
        EXPECT_EQ(texts(quick), freshQuick);
        EXPECT_EQ(texts(ocr.recognizeDetailed(image, screen)), freshDetailed);
        EXPECT_EQ(engine->calls.size(), prepared);
        EXPECT_EQ(streamed.size(), 3u);
    }
}

TEST(OcrByRegion, PreparingReadsTheRegionUnderThePointerFirst) {
    auto engine = std::make_shared<RegionEngine>();
    OCR ocr(engine, regionOptions());
    const ScreenInfo screen{0, Rect{0, 0, 400, 300}, 1, 0};
    Image image = whiteImage(400, 300);
    paintText(image, 10, 10, 200, 30);   // the larger region, 208 wide, read first otherwise
    paintText(image, 250, 200, 80, 30);  // under the pointer, 88 wide
    int asked = 0;
    EXPECT_FALSE(
        ocr.prepare(image, screen, PixelPoint{260, 210}, [&](const PixelRect&) { return ++asked < 2; }));
    ASSERT_EQ(engine->calls.size(), 1u);
    EXPECT_EQ(engine->calls[0].width, 88);
}

// Fifteen lines 10 rows high, 16 rows apart from row 10: one paragraph of 240 rows. Line k reads
// as "blob<k>" to the BlobEngine.
Image fifteenLines() {
    Image image = whiteImage(300, 300);
    for (int k = 1; k <= 15; ++k) testing::paintBlob(image, 10 + 16 * (k - 1), 20 + 16 * (k - 1), k);
    return image;
}

TEST(OcrRegions, TheFirstLinesOfARegionEndBetweenTwoLines) {
    const Image lines = fifteenLines();
    const auto regions = textRegions(lines);
    ASSERT_EQ(regions.size(), 1u);
    const PixelRect region = regions[0];
    const auto lead = leadingLines(lines, region, 60);
    ASSERT_TRUE(lead.has_value());
    EXPECT_EQ(lead->y, region.y);
    EXPECT_EQ(lead->width, region.width);
    EXPECT_GE(lead->height, 30);
    EXPECT_LE(lead->height, 90);
    // The cut lies in the gap between two lines (ink ends a row below each line's last row).
    const int cut = lead->bottom();
    for (int k = 0; k < 15; ++k) EXPECT_FALSE(cut > 10 + 16 * k && cut <= 21 + 16 * k) << "line " << k + 1;

    // A window's border (or the edge of the window beside it) down the side is no ink between lines.
    Image bordered = lines;
    for (int y = region.y; y < region.bottom(); ++y) {
        std::uint8_t* p = bordered.row(y) + 4 * (region.x + 1);
        p[0] = p[1] = p[2] = 90;
    }
    const auto beside = leadingLines(bordered, region, 60);
    ASSERT_TRUE(beside.has_value());
    EXPECT_EQ(beside->height, lead->height);

    // Too low for a first piece, and a block without a gap between lines near that height.
    EXPECT_FALSE(leadingLines(lines, PixelRect{region.x, region.y, region.width, 170}, 60));
    Image solid = whiteImage(300, 300);
    for (int y = 10; y < 250; ++y)
        for (int x = (y % 4) + 10; x < 290; x += 4) solid.row(y)[4 * x] = solid.row(y)[4 * x + 1] = 40;
    ASSERT_EQ(textRegions(solid).size(), 1u);
    EXPECT_FALSE(leadingLines(solid, textRegions(solid)[0], 60));
    // The height is in points.
    EXPECT_FALSE(leadingLines(lines, region, 60, 2));
}

TEST(OcrByRegion, AStreamedRegionShowsItsFirstLinesFirstAndEachLineOnce) {
    auto engine = std::make_shared<testing::BlobEngine>();
    OCR::Options one = regionOptions();
    one.threads = 1;
    OCR ocr(engine, one);
    const ScreenInfo screen{0, Rect{0, 0, 300, 300}, 1, 0};
    const Image image = fifteenLines();
    std::vector<std::vector<std::string>> parts;
    std::mutex mutex;
    const auto lines = ocr.recognizeStreamed(image, screen, std::nullopt, [&](std::vector<TextLinePtr> part) {
        std::lock_guard lock(mutex);
        parts.push_back(texts(part));
    });
    std::vector<std::string> all;
    for (int k = 1; k <= 15; ++k) all.push_back("blob" + std::to_string(k));
    EXPECT_THAT(texts(lines), ElementsAreArray(all));
    // The first lines alone, then the rest of the region, none of them twice.
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_GE(parts[0].size(), 2u);
    EXPECT_LE(parts[0].size(), 5u);
    std::vector<std::string> shown = parts[0];
    shown.insert(shown.end(), parts[1].begin(), parts[1].end());
    EXPECT_THAT(shown, ElementsAreArray(all));
    // The whole region is read as well: its reading is what the pass keeps (and caches).
    ASSERT_EQ(engine->calls.size(), 2u);
    EXPECT_LT(engine->calls[0].height, engine->calls[1].height);

    // Read again, the region is known: nothing is read, and its lines come at once, all together.
    parts.clear();
    (void)ocr.recognizeStreamed(image, screen, std::nullopt, [&](std::vector<TextLinePtr> part) {
        std::lock_guard lock(mutex);
        parts.push_back(texts(part));
    });
    EXPECT_EQ(engine->calls.size(), 2u);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_THAT(parts[0], ElementsAreArray(all));
}

TEST(OcrByRegion, TheDetailedPassHoldsNoWorkerAQuickPassNeeds) {
    // Three workers; the quick pass of one display holds two of them, and the detailed pass of the
    // same display starts meanwhile (as a scan starts both): the quick pass of the next display
    // still gets the third worker at once.
    auto engine = std::make_shared<testing::BlobEngine>();
    engine->gated = true;
    OCR::Options three = regionOptions();
    three.threads = 3;
    OCR ocr(engine, three);
    const ScreenInfo screen{0, Rect{0, 0, 300, 300}, 1, 0};
    Image first = whiteImage(300, 300);
    testing::paintBlob(first, 10, 20, 1);
    testing::paintBlob(first, 150, 160, 2);
    Image second = whiteImage(300, 300);
    testing::paintBlob(second, 100, 110, 3);
    auto entered = [&](std::size_t n) {
        std::unique_lock lock(engine->mutex);
        return engine->entered.wait_for(lock, std::chrono::seconds(5),
                                        [&] { return engine->calls.size() >= n; });
    };
    std::vector<TextLinePtr> quick, detailed, next;
    std::thread a([&] { quick = ocr.recognize(first, screen); });
    ASSERT_TRUE(entered(2));
    std::thread b([&] { detailed = ocr.recognizeDetailed(first, screen); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::thread c([&] { next = ocr.recognize(second, screen); });
    const bool third = entered(3);
    engine->open();
    a.join();
    b.join();
    c.join();
    EXPECT_TRUE(third);
    EXPECT_THAT(texts(quick), ElementsAre("blob1", "blob2"));
    EXPECT_THAT(texts(detailed), ElementsAre("blob1", "blob2"));
    EXPECT_THAT(texts(next), ElementsAre("blob3"));
}

}  // namespace
}  // namespace zendrik
