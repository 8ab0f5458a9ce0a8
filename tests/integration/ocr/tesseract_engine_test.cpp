#include "screen/tesseract/tesseract_engine.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "screen/ocr.h"
#include "screen/ocr_prepare.h"
#include "screen/tesseract/image_file.h"
#include "text/scan_file.h"

namespace zendrik {
namespace {

const std::string kData = ZENDRIK_TEST_DATA "/ocr/";
// Tiny files announcing huge images, and damaged ones (made by make-images.py there).
const std::string kImages = ZENDRIK_TEST_DATA "/images/";

Image load(const std::string& name) {
    auto image = readImageFile(kData + name);
    EXPECT_TRUE(image) << name;
    return image ? *image : Image{};
}

// The box of a ground-truth word in global points of a scale-1 display `height` points high.
Rect truthBox(const std::string& fixture, const std::string& word, double height) {
    std::ifstream in(kData + fixture);
    const auto doc = nlohmann::json::parse(in);
    for (const auto& w : doc["words"]) {
        if (w["text"] == word) {
            const auto& b = w["box"];
            return flipY(Rect{b[0].get<double>(), b[1].get<double>(), b[2].get<double>(), b[3].get<double>()},
                         height);
        }
    }
    ADD_FAILURE() << word << " not in " << fixture;
    return {};
}

std::size_t charOffset(const TextLine& line, std::size_t byte) {
    const auto& idx = line.indices();
    return static_cast<std::size_t>(std::lower_bound(idx.begin(), idx.end(), byte) - idx.begin());
}

class TesseractTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        engine = std::make_shared<TesseractEngine>();
        ocr = new OCR(engine, {.threads = 2});
    }
    static void TearDownTestSuite() {
        delete ocr;
        engine.reset();
    }
    static inline std::shared_ptr<TesseractEngine> engine;
    static inline OCR* ocr = nullptr;
};

TEST_F(TesseractTest, KnownSentencesAreReadOnLightAndDarkBackgrounds) {
    const Image image = load("german.png");
    const ScreenInfo screen{0, {0, 0, double(image.width), double(image.height)}, 1, 0};
    for (const auto& lines : {ocr->recognize(image, screen), ocr->recognizeDetailed(image, screen)}) {
        std::vector<std::string> texts;
        for (const auto& l : lines) texts.push_back(l->text());
        EXPECT_THAT(texts, ::testing::Contains(
                               "Die Straße vor dem Bahnhof wird ab Montag für zwei Wochen gesperrt."));
        // The same sentence is drawn dark on light and light on dark.
        EXPECT_GE(std::count(texts.begin(), texts.end(),
                             "Größere Fahrzeuge müssen über die Brücke am Südufer ausweichen."),
                  2)
            << ::testing::PrintToString(texts);
    }
}

// Full-display captures where light and dark backgrounds meet: a letter two pixels inside a white
// window on a black wallpaper, a dark terminal on a black wallpaper (which the detailed pass once
// read as no line at all), and a white window on a blue grid wallpaper.
TEST_F(TesseractTest, TextIsReadWhereLightAndDarkBackgroundsMeet) {
    const struct {
        const char* fixture;
        std::vector<std::string> lines;
    } cases[] = {
        {"white-xterm-dark-wallpaper.png",
         {"Zendrik finds text anywhere on the screen.", "Press Ctrl+Alt+F, type a word."}},
        {"dark-xterm-dark-wallpaper.png",
         {"$ zendrik --find zendrik", "The same search, from a script: every zendrik on every display."}},
        {"white-xterm-patterned-wallpaper.png", {"the quick zebra jumps"}},
    };
    for (const auto& c : cases) {
        const Image image = load(c.fixture);
        const ScreenInfo screen{0, {0, 0, double(image.width), double(image.height)}, 1, 0};
        for (const bool detailed : {false, true}) {
            std::vector<std::string> texts;
            for (const auto& l :
                 detailed ? ocr->recognizeDetailed(image, screen) : ocr->recognize(image, screen)) {
                texts.push_back(l->text());
            }
            for (const auto& line : c.lines) {
                EXPECT_THAT(texts, ::testing::Contains(line))
                    << c.fixture << (detailed ? " detailed: " : " quick: ")
                    << ::testing::PrintToString(texts);
            }
        }
    }
}

TEST_F(TesseractTest, RangeBoxesLieInsideTheirWord) {
    const Image image = load("german.png");
    const ScreenInfo screen{0, {0, 0, double(image.width), double(image.height)}, 1, 0};
    const Rect word = truthBox("german.json", "Bahnhof", image.height).insetBy(-2, -2);
    bool checked = false;
    for (const auto& line : ocr->recognize(image, screen)) {
        const auto at = line->text().find("Bahnhof");
        if (at == std::string::npos || !line->box().intersects(word)) continue;
        const std::size_t c = charOffset(*line, at);
        for (auto [from, to] : {std::pair{c, c + 7}, std::pair{c + 2, c + 5}}) {
            const auto box = line->box(static_cast<std::ptrdiff_t>(from), static_cast<std::ptrdiff_t>(to));
            ASSERT_TRUE(box);
            EXPECT_TRUE(word.contains(*box))
                << box->x << "," << box->y << " " << box->width << "x" << box->height;
        }
        checked = true;
    }
    EXPECT_TRUE(checked);
}

TEST_F(TesseractTest, OneEngineGivesTheSameObservationsForTheSameImage) {
    const Image image = load("webpage.png");
    const GrayImage gray = prepareForRecognition(image, 0, 300);
    const auto a = engine->recognize(gray, 1);
    const auto b = engine->recognize(gray, 1);
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->size(), b->size());
    ASSERT_FALSE(a->empty());
    for (std::size_t i = 0; i < a->size(); ++i) {
        EXPECT_EQ((*a)[i].text, (*b)[i].text);
        EXPECT_EQ((*a)[i].box, (*b)[i].box);
    }
}

// Preparation while idle stops in the middle of an image when the bar opens: the reading fails
// (and is not kept) instead of finishing at the idle thread's pace; without the flag it reads.
TEST(TesseractCancel, AReadingStoppedMidwayFailsAndAnotherReadsAsBefore) {
    auto engine = std::make_shared<TesseractEngine>();
    const GrayImage gray = prepareForRecognition(load("webpage.png"), 0, 400);
    std::atomic<bool> stop{false};
    std::atomic<bool> reading{false};
    std::optional<std::vector<Observation>> stopped = std::vector<Observation>{};
    std::thread t([&] {
        recognitionCancel = &stop;
        reading = true;
        stopped = engine->recognize(gray, 2);
        recognitionCancel = nullptr;
    });
    while (!reading) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    stop = true;
    t.join();
    EXPECT_FALSE(stopped.has_value());
    const auto read = engine->recognize(gray, 2);
    ASSERT_TRUE(read.has_value());
    EXPECT_FALSE(read->empty());
}

TEST(TesseractRest, RestedEnginesReadTheSameAndARestNeverDisturbsAReadingThread) {
    auto engine = std::make_shared<TesseractEngine>();
    const GrayImage gray = prepareForRecognition(load("webpage.png"), 0, 300);
    auto texts = [&] {
        std::vector<std::string> out;
        if (auto obs = engine->recognize(gray, 1))
            for (const auto& o : *obs) out.push_back(o.text);
        return out;
    };
    const auto first = texts();
    ASSERT_FALSE(first.empty());
    // Built again (kept ready), let go (built on the next read): the same lines either way.
    engine->rest(1);
    EXPECT_EQ(texts(), first);
    engine->rest(0);
    EXPECT_EQ(texts(), first);

    // Rests from this thread while another thread reads, as the app rests its engines while a
    // search may begin.
    std::atomic<bool> done{false};
    std::vector<std::vector<std::string>> seen;
    std::thread reader([&] {
        for (int i = 0; i < 4; ++i) seen.push_back(texts());
        done = true;
    });
    for (int i = 0; !done; ++i) {
        engine->rest(i % 2);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    reader.join();
    ASSERT_EQ(seen.size(), 4u);
    for (const auto& s : seen) EXPECT_EQ(s, first);
}

TEST(TesseractFailure, AnEngineThatCannotStartGivesNoLines) {
    auto broken = std::make_shared<TesseractEngine>(
        TesseractEngine::Options{.languages = "zzz", .dataPath = "/nonexistent"});
    OCR ocr(broken, {.threads = 1});
    const Image image = load("german.png");
    const ScreenInfo screen{0, {0, 0, double(image.width), double(image.height)}, 1, 0};
    EXPECT_TRUE(ocr.recognize(image, screen).empty());
    EXPECT_TRUE(ocr.recognizeDetailed(image, screen).empty());
}

TEST(ImageFile, UnreadableFilesGiveAReason) {
    std::string error;
    EXPECT_FALSE(readImageFile(kData + "nothing-here.png", &error));
    EXPECT_THAT(error, ::testing::HasSubstr("No such file"));
    EXPECT_FALSE(readImageFile(kData + "german.json", &error));
    EXPECT_EQ(error, "not an image file");
    EXPECT_FALSE(readImageFile(kData, &error));
    EXPECT_EQ(error, "not a regular file");
    const auto image = readImageFile(kData + "german.png");
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 1000);
    EXPECT_EQ(image->height, 330);
    // At the side limit, and a JPEG with stray bytes that still holds the whole picture.
    for (const char* name : {"wide-16384x2.png", "small-grey.jpg"}) {
        const auto fine = readImageFile(kImages + name, &error);
        ASSERT_TRUE(fine) << name << ": " << error;
    }
}

#ifdef ZENDRIK_EXE
struct Outcome {
    int status;
    std::string out, err;
};

Outcome runZendrik(const std::vector<std::string>& args) {
    int outPipe[2], errPipe[2];
    EXPECT_EQ(pipe(outPipe), 0);
    EXPECT_EQ(pipe(errPipe), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        close(outPipe[0]);
        close(errPipe[0]);
        std::vector<char*> argv{const_cast<char*>(ZENDRIK_EXE)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(ZENDRIK_EXE, argv.data());
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    auto drain = [](int fd) {
        std::string s;
        char buf[4096];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<std::size_t>(n));
        close(fd);
        return s;
    };
    Outcome r;
    r.out = drain(outPipe[0]);  // the output fits the pipe's error side meanwhile
    r.err = drain(errPipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Boxes in the image's pixels from its top left, whatever the scale the image is read at.
TEST(OcrCommand, PrintsAScanFileWithWordBoxesInImagePixels) {
    // "Grüße" of the first "Schöne Grüße" line, from the fixture's ground truth (top left, pixels).
    const Rect truth{79.90625, 116.078125, 45.921875, 17.453125};
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--ocr", kData + "german.png", "--detailed"},
                                               {"--ocr", kData + "german.png", "--scale", "2"}}) {
        SCOPED_TRACE(args.back());
        const Outcome r = runZendrik(args);
        ASSERT_EQ(r.status, 0) << r.err;
        ScanOrigin origin = ScanOrigin::bottomLeft;
        const auto lines = ScanFile::parse(r.out, "stdout", &origin);
        EXPECT_EQ(origin, ScanOrigin::topLeft);
        const auto it = std::find_if(lines.begin(), lines.end(), [](const ScanLine& l) {
            return l.text == "Schöne Grüße aus München, Ihre Stadtverwaltung";
        });
        ASSERT_NE(it, lines.end());
        ASSERT_EQ(it->words.size(), 6u);
        EXPECT_EQ(it->words[1].start, 7u);  // "Grüße", in characters
        EXPECT_EQ(it->words[1].end, 12u);
        EXPECT_TRUE(it->box.insetBy(-1, -1).contains(it->words[1].box));
        const Rect& box = it->words[1].box;
        EXPECT_TRUE(truth.insetBy(-3, -3).contains(box) && box.width > truth.width - 6)
            << box.x << "," << box.y << " " << box.width << "x" << box.height;
    }
}

TEST(OcrCommand, BadInputGetsOneLineAndStatus2) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--ocr"},
                                                 {"--ocr", kData + "german.json"},
                                                 {"--ocr", kData + "missing.png"},
                                                 {"--ocr", kData + "german.png", "--scale", "two"},
                                                 {"--ocr", kData + "german.png", "--frobnicate"}}) {
        const Outcome r = runZendrik(args);
        EXPECT_EQ(r.status, 2) << args.back();
        EXPECT_TRUE(r.out.empty());
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
}

// Huge images are refused from their header, before their pixels cost gigabytes, and damaged ones
// with our own line only (no line of libpng, libjpeg or Leptonica before it).
TEST(OcrCommand, HugeAndDamagedImagesAreRefusedWithOneLine) {
    const std::string tooLarge =
        " pixels, more than can be read (at most 16384 pixels on a side and 100 million in all)";
    const struct {
        const char* file;
        std::string problem;
    } cases[] = {
        {"huge-20000.png", "the image is 20000 x 20000" + tooLarge},  // a valid 76 KB file
        {"huge-30000.png", "the image is 30000 x 30000" + tooLarge},  // a header alone
        {"wide-20000x4.png", "the image is 20000 x 4" + tooLarge},
        {"huge-20000.tif", "the image is 20000 x 20000" + tooLarge},
        {"huge-20000.jpg", "the image is 20000 x 20000" + tooLarge},
        {"huge-20000.pgm", "the image is 20000 x 20000" + tooLarge},
        {"cut.png", "damaged PNG image"},
        {"cut.jpg", "damaged JPEG image"},
    };
    for (const auto& c : cases) {
        const Outcome r = runZendrik({"--ocr", kImages + c.file});
        EXPECT_EQ(r.status, 2) << c.file;
        EXPECT_TRUE(r.out.empty()) << c.file;
        EXPECT_EQ(r.err, "zendrik: cannot read " + kImages + c.file + ": " + c.problem + "\n");
    }
}
#endif

}  // namespace
}  // namespace zendrik
