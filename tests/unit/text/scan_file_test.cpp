/*
 * Checks the JSON form in which recognised lines are stored, from parsing and rejecting text to
 * writing files and turning their contents into searchable lines. Parsing yields plain ScanLine
 * values with boxes exactly as the file gives them. The file's origin is reported separately and
 * has to be handed to toTextLines, which makes the lines that TextIndex and Matcher work on;
 * fileBox takes a match's box back to the file's coordinates. Failures to parse, read or write are
 * expected as ScanFileError.
 */
#include "text/scan_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "text/matcher.h"
#include "text/text_index.h"

namespace zendrik {
namespace {

TEST(ScanFileTest, ParsesLinesWithDefaultsAndWords) {
    auto lines = ScanFile::parse(R"({"lines": [
        {"text": "Hello world", "box": [10, 20, 110, 12], "screen": 1, "source": "accessibility",
         "words": [{"start": 0, "end": 5, "box": [10, 20, 50, 12]}, {"start": 6, "end": 11, "box": [70, 20, 50, 12]}]},
        {"text": "x", "box": [0, 0, 1.5, 2]}]})",
                                 "t.json");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "Hello world");
    EXPECT_EQ(lines[0].box, (Rect{10, 20, 110, 12}));
    EXPECT_EQ(lines[0].screen, 1);
    EXPECT_EQ(lines[0].source, TextLine::Source::accessibility);
    // Word ranges are half-open character offsets into the line's text: 0 to 5 is "Hello" and 6 to
    // 11 is "world", so the space at 5 belongs to no word.
    EXPECT_EQ(lines[0].words, (std::vector<ScanWord>{{0, 5, {10, 20, 50, 12}}, {6, 11, {70, 20, 50, 12}}}));
    // The second line gives only a text and a box, so the values checked from here on are the
    // defaults.
    EXPECT_EQ(lines[1].screen, 0);
    EXPECT_EQ(lines[1].source, TextLine::Source::ocr);
    EXPECT_TRUE(lines[1].words.empty());
    // An empty array is a valid file without lines, whereas leaving out "lines" altogether is an
    // error in the next test.
    EXPECT_TRUE(ScanFile::parse(R"({"lines": []})", "t.json").empty());
}

TEST(ScanFileTest, BadInputNamesTheFileAndTheProblem) {
    struct Case {
        const char* json;
        const char* problem;
    };
    // Some cases are well-formed at first sight. The byte FF can't occur in UTF-8, so that text is
    // invalid JSON. 1e400 follows the number grammar but exceeds a double. 1.7e308 does fit a
    // double, yet x plus width would overflow to infinity; the limit of 1000000 either way rules
    // that out, and -1000001 lies just past it. An end of 3 in a text of 2 characters is one too
    // far, since an end may at most equal the length.
    for (auto [json, problem] : std::vector<Case>{
             {"", "invalid JSON"},
             {"{\"lines\": [", "invalid JSON"},
             {"[1]", "must be a JSON object"},
             {"{}", "missing \"lines\""},
             {"{\"lines\": 3}", "\"lines\" must be an array"},
             {"{\"lines\": [3]}", "line 1: must be an object"},
             {"{\"lines\": [{\"box\": [0,0,1,1]}]}", "line 1: missing \"text\""},
             {"{\"lines\": [{\"text\": 5, \"box\": [0,0,1,1]}]}", "line 1: \"text\" must be a string"},
             {"{\"lines\": [{\"text\": \"a\"}]}", "line 1: missing \"box\""},
             {"{\"lines\": [{\"text\": \"a\", \"box\": [0,0,1]}]}", "\"box\" must be four numbers"},
             {"{\"lines\": [{\"text\": \"a\", \"box\": [0,0,1,\"2\"]}]}", "\"box\" must be four numbers"},
             {"{\"lines\": [{\"text\": \"a\", \"box\": {\"x\": 1}}]}", "\"box\" must be four numbers"},
             {"{\"lines\": [{\"text\": \"a\", \"box\": [0,0,1,1]}, {\"text\": \"b\", \"box\": [0,0,1,1], "
              "\"screen\": \"0\"}]}",
              "line 2: \"screen\" must be"},
             {"{\"lines\": [{\"text\": \"a\", \"box\": [0,0,1,1], \"screen\": -1}]}", "\"screen\" must be"},
             {"{\"lines\": [{\"text\": \"a\", \"box\": [0,0,1,1], \"source\": \"vision\"}]}",
              "\"source\" must be"},
             {"{\"lines\": [{\"text\": \"a\", \"box\": [0,0,1,1], \"words\": {}}]}",
              "\"words\" must be an array"},
             {"{\"lines\": [{\"text\": \"ab\", \"box\": [0,0,1,1], \"words\": [{\"start\": 0, \"end\": 3, "
              "\"box\": [0,0,1,1]}]}]}",
              "line 1, word 1: characters 0 to 3 are not within the line's 2 characters"},
             {"{\"lines\": [{\"text\": \"ab\", \"box\": [0,0,1,1], \"words\": [{\"start\": -1, \"end\": 1, "
              "\"box\": [0,0,1,1]}]}]}",
              "\"start\" must be a character offset"},
             {"{\"lines\": [{\"text\": \"ab\", \"box\": [0,0,1,1], \"words\": [{\"start\": 0, \"end\": "
              "1}]}]}",
              "line 1, word 1: missing \"box\""},
             {"{\"lines\": [{\"text\": \"\xFF\", \"box\": [0,0,1,1]}]}", "invalid JSON"},
             {"{\"origin\": \"center\", \"lines\": []}",
              "\"origin\" must be \"top-left\" or \"bottom-left\""},
             {"{\"origin\": 1, \"lines\": []}", "\"origin\" must be"},
             {"{\"lines\": [{\"text\": \"a\", \"box\": [0,0,1e400,1]}]}", "number out of range: 1e400"},
             {"{\"lines\": [{\"text\": \"a\", \"box\": [0,0,1,1], \"screen\": -1e999}]}",
              "number out of range: -1e999"},
             {"{\"lines\": [{\"text\": \"a\", \"box\": [1.7e308,0,1.7e308,1]}]}",
              "line 1: \"box\" x 1.7e+308 is out of range (-1000000 to 1000000)"},
             {"{\"lines\": [{\"text\": \"a\", \"box\": [0,-1000001,1,1]}]}",
              "\"box\" y -1000001 is out of range"},
             {"{\"lines\": [{\"text\": \"ab\", \"box\": [0,0,1,1], \"words\": [{\"start\": 0, \"end\": 1, "
              "\"box\": [0,0,1,-2e6]}]}]}",
              "line 1, word 1: \"box\" height -2000000.0 is out of range"},
         }) {
        try {
            ScanFile::parse(json, "scan.json");
            // This records the failure without throwing, so the remaining cases still run.
            ADD_FAILURE() << "accepted: " << json;
        } catch (const ScanFileError& e) {
            std::string what = e.what();
            // Searching backwards from position 0 can match only at the very start, which makes
            // this a prefix test for the file name.
            EXPECT_EQ(what.rfind("scan.json: ", 0), 0u) << what;
            EXPECT_NE(what.find(problem), std::string::npos) << what;
        }
    }
}

TEST(ScanFileTest, WriteAndReadBack) {
    // The process id keeps test processes running at the same time out of each other's folder,
    // which the count of entries below depends on.
    auto dir = std::filesystem::temp_directory_path() / ("zendrik-scan-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string path = (dir / "scan.json").string();
    // The literal is split before the "e" because a hex escape takes in every hex digit that
    // follows it, and "\x9Fe" would be read as one escape. The quotes, the negative y and the
    // fractional x must survive the round trip too.
    std::vector<ScanLine> lines{{"Gr\xC3\xBC\xC3\x9F"
                                 "e \"quoted\"",
                                 {1.25, -2, 30, 4},
                                 2,
                                 TextLine::Source::accessibility,
                                 {}},
                                {"ab cd",
                                 {0, 0, 50, 10},
                                 0,
                                 TextLine::Source::ocr,
                                 {{0, 2, {0, 0, 20, 10}}, {3, 5, {30, 0, 20, 10}}}}};
    ScanFile::write(path, lines);
    EXPECT_EQ(ScanFile::read(path), lines);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);  // no temporary left

    // A missing file, a folder in place of a file and a target whose parent folders don't exist
    // all raise the same type. The last shows that writing doesn't create folders.
    EXPECT_THROW(ScanFile::read((dir / "missing.json").string()), ScanFileError);
    EXPECT_THROW(ScanFile::read(dir.string()), ScanFileError);
    EXPECT_THROW(ScanFile::write((dir / "no" / "such" / "folder.json").string(), lines), ScanFileError);
    std::filesystem::remove_all(dir);
}

// A top-left file holds the same lines upside down: the index reads them in the same order, finds
// the same matches, and its boxes turn back into the file's coordinates.
TEST(ScanFileTest, TopLeftFilesMatchAsTheirBottomLeftTwin) {
    const auto bottomLeft = ScanFile::read(ZENDRIK_TEST_DATA "/text/lines.json");
    std::vector<ScanLine> topLeft = bottomLeft;
    for (ScanLine& l : topLeft) {
        l.box = flipY(l.box, 0);
        // Words carry boxes of their own, so they are flipped along with their line; otherwise the
        // two would lie in different coordinates.
        for (ScanWord& w : l.words) w.box = flipY(w.box, 0);
    }
    const std::string text = ScanFile::serialize(topLeft, ScanOrigin::topLeft);
    EXPECT_EQ(text.rfind("{\n \"origin\": \"top-left\",\n \"lines\": [", 0), 0u) << text;
    // Starts at the opposite value, so the check below passes only if parse sets it. The second
    // parse in turn must reset it from topLeft although its text names no origin.
    ScanOrigin origin = ScanOrigin::bottomLeft;
    // The boxes come back unflipped: parsing reports the origin but doesn't apply it.
    EXPECT_EQ(ScanFile::parse(text, "t.json", &origin), topLeft);
    EXPECT_EQ(origin, ScanOrigin::topLeft);
    ScanFile::parse(ScanFile::serialize(bottomLeft), "t.json", &origin);
    EXPECT_EQ(origin, ScanOrigin::bottomLeft);
    EXPECT_EQ(ScanFile::serialize(bottomLeft).find("origin"), std::string::npos);

    for (const char* query : {"ending", "cat", "story"}) {
        const auto up = Matcher::find(query, TextIndex(ScanFile::toTextLines(bottomLeft)), false, {});
        const auto down =
            Matcher::find(query, TextIndex(ScanFile::toTextLines(topLeft, ScanOrigin::topLeft)), false, {});
        // Stops here on a difference, because the loop uses the same index for both results.
        ASSERT_EQ(up.size(), down.size()) << query;
        for (std::size_t i = 0; i < up.size(); ++i) {
            EXPECT_EQ(up[i].line->text(), down[i].line->text()) << query;
            ASSERT_EQ(up[i].boxes.size(), down[i].boxes.size()) << query;
            for (std::size_t b = 0; b < up[i].boxes.size(); ++b)
                EXPECT_EQ(flipY(up[i].boxes[b], 0), ScanFile::fileBox(down[i].boxes[b], ScanOrigin::topLeft))
                    << query;
        }
    }
    // "ending" runs over a line end: the continuation holds upside down too.
    EXPECT_EQ(
        Matcher::find("ending", TextIndex(ScanFile::toTextLines(topLeft, ScanOrigin::topLeft)), false, {})
            .at(0)
            .boxes.size(),
        2u);
}

TEST(ScanFileTest, RangeBoxesFromWordsOrByEstimatedWidths) {
    auto lines = ScanFile::toTextLines(ScanFile::parse(R"({"lines": [
        {"text": "Hello world", "box": [10, 20, 110, 12],
         "words": [{"start": 0, "end": 5, "box": [10, 20, 50, 12]}, {"start": 6, "end": 11, "box": [70, 21, 100, 10]}]},
        {"text": "Hello world", "box": [0, 0, 100, 10]}]})",
                                                       "t.json"));
    // "orl" of "world": the word box split by widths (w 1.45, o 1.0, r 0.62, l 0.45, d 1.0).
    auto part = lines[0]->box(7, 10);
    ASSERT_TRUE(part);
    // "w" takes 1.45 of the word's 4.52 units, so the part starts 32.08 into the 100 wide box, at
    // 102.08. "orl" is 1.0 + 0.62 + 0.45 = 2.07 units, or 45.80 wide.
    EXPECT_NEAR(part->x, 70 + 1.45 * 100 / 4.52, 1e-9);
    EXPECT_NEAR(part->width, 2.07 * 100 / 4.52, 1e-9);
    // The vertical extent is the word's, not the line's 20 and 12.
    EXPECT_EQ(part->y, 21);
    EXPECT_EQ(part->height, 10);
    // A range over both words uses the union of their boxes.
    auto both = lines[0]->box(0, 11);
    ASSERT_TRUE(both);
    // The words span 10 to 60 and 70 to 170, giving a width of 160. The line's own box ends at
    // 120, so a result cut from it would differ.
    EXPECT_NEAR(both->x, 10, 1e-9);
    EXPECT_NEAR(both->width, 160, 1e-9);
    // Without words the line's box is cut by widths: "Hello " is 1.2 + 1 + 0.45 + 0.45 + 1 + 1 = 5.1 of
    // 9.62 in all.
    auto word = lines[1]->box(6, 11);
    ASSERT_TRUE(word);
    // This gives x 53.01 and width 46.99, which together reach the line's right edge at 100.
    EXPECT_NEAR(word->x, 5.1 * 100 / 9.62, 1e-9);
    EXPECT_NEAR(word->width, 4.52 * 100 / 9.62, 1e-9);

    // And through the matcher: a hit in the second word.
    auto matches = Matcher::find("world", TextIndex(lines), false, {});
    // Both lines read "Hello world", so each gives one hit, with or without word boxes.
    ASSERT_EQ(matches.size(), 2u);
}

// Ties the documented sample to the parser: it must keep parsing and keep a text in which
// "zendrik" is found.
TEST(ScanFileTest, SampleFileParses) {
    auto lines = ScanFile::read(ZENDRIK_SOURCE_DIR "/docs/sample-lines.json");
    EXPECT_FALSE(Matcher::find("zendrik", TextIndex(ScanFile::toTextLines(lines)), true, {}).empty());
}

}  // namespace
}  // namespace zendrik
