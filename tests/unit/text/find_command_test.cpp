/*
 * Runs the built program as a child process with `--find` and checks its exit status and both
 * output streams. A test passes a query and a file of text lines, then reads standard output as
 * one JSON object per match. Status 0 means something matched, 1 that nothing did, and 2 that the
 * input or the arguments were unusable.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/child_process.h"

namespace {

using Outcome = zendrik::testing::ChildOutcome;

// The directory name carries the process id, so test processes running side by side do not share
// files. It is created before each test and removed with its contents afterwards.
class FindCommandTest : public ::testing::Test {
  protected:
    std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("zendrik-find-" + std::to_string(::getpid()));
    void SetUp() override { std::filesystem::create_directories(dir); }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string file(const std::string& name, const std::string& content) {
        auto p = dir / name;
        // The stream is a temporary that is flushed and closed at the end of this statement, so
        // the file is complete before a child reads it.
        std::ofstream(p) << content;
        return p.string();
    }

    // Runs the built executable with `--find` and the arguments; captures both streams.
    Outcome find(std::vector<std::string> args) {
        args.insert(args.begin(), {ZENDRIK_EXE, "--find"});
        return zendrik::testing::runChild(args, dir);
    }
};

// One object per line. parse() throws on a line that is not JSON, so stray output fails the test;
// empty output gives an empty vector.
std::vector<nlohmann::json> jsonLines(const std::string& out) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(out);
    for (std::string l; std::getline(in, l);) lines.push_back(nlohmann::json::parse(l));
    return lines;
}

TEST_F(FindCommandTest, PrintsMatchesInOrder) {
    Outcome r = find({"ending", "--lines", ZENDRIK_TEST_DATA "/text/lines.json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    auto lines = jsonLines(r.out);
    ASSERT_EQ(lines.size(), 1u);
    // Keys in this order, boxes on both lines: "end" cut from the line box, "ing" from its word box.
    EXPECT_EQ(r.out.rfind("{\"screen\":0,\"boxes\":[[", 0), 0u) << r.out;
    // The match runs over two lines, but `text` is that of the line where it begins.
    EXPECT_EQ(lines[0]["text"], "Read the end-");
    EXPECT_EQ(lines[0]["fuzzy"], false);
    EXPECT_EQ(lines[0]["lookalike"], false);
    ASSERT_EQ(lines[0]["boxes"].size(), 2u);
    EXPECT_EQ(lines[0]["boxes"][1], nlohmann::json::parse("[0.0, 76.0, 30.0, 20.0]"));

    // Case and word options; screen 1 after screen 0.
    Outcome cats = find({"cat", "--lines", ZENDRIK_TEST_DATA "/text/lines.json"});
    EXPECT_EQ(jsonLines(cats.out).size(), 2u);
    // Of the two matches for "cat", one does not start a word and drops out.
    Outcome word = find({"cat", "--word-start", "--lines", ZENDRIK_TEST_DATA "/text/lines.json"});
    ASSERT_EQ(jsonLines(word.out).size(), 1u);
    EXPECT_EQ(jsonLines(word.out)[0]["boxes"][0], nlohmann::json::parse("[0.0, 500.0, 30.0, 20.0]"));
    Outcome sensitive = find({"cat", "--case-sensitive", "--lines", ZENDRIK_TEST_DATA "/text/lines.json"});
    ASSERT_EQ(jsonLines(sensitive.out).size(), 1u);
    EXPECT_EQ(jsonLines(sensitive.out)[0]["screen"], 1);
}

// A file that says "origin": "top-left" gets its matches' boxes in its own coordinates: the same
// lines upside down give the same matches with their boxes upside down.
TEST_F(FindCommandTest, BoxesInTheFilesOwnCoordinates) {
    nlohmann::json doc = nlohmann::json::parse(std::ifstream(ZENDRIK_TEST_DATA "/text/lines.json"));
    // Its own inverse: y 500 with height 20 becomes -520, and -(-520 + 20) is 500 again. The same
    // function can therefore turn the input and the expected boxes.
    auto flip = [](nlohmann::json& box) { box[1] = -(box[1].get<double>() + box[3].get<double>()); };
    for (auto& line : doc["lines"]) {
        flip(line["box"]);
        if (line.contains("words"))
            for (auto& w : line["words"]) flip(w["box"]);
    }
    doc["origin"] = "top-left";
    const std::string topLeft = file("top-left.json", doc.dump());
    for (const char* query : {"ending", "cat"}) {
        const Outcome up = find({query, "--lines", ZENDRIK_TEST_DATA "/text/lines.json"});
        const Outcome down = find({query, "--lines", topLeft});
        ASSERT_EQ(down.status, 0) << down.err;
        auto expected = jsonLines(up.out);
        for (auto& match : expected)
            for (auto& box : match["boxes"]) flip(box);
        // Whole objects are compared, so order, texts and flags must agree as well as the boxes.
        EXPECT_EQ(jsonLines(down.out), expected) << query;
    }
}

TEST_F(FindCommandTest, StatusOneWhenNothingMatchesAndFuzzyCanBeOff) {
    Outcome fuzzy = find({"storx", "--lines", ZENDRIK_TEST_DATA "/text/lines.json"});
    EXPECT_EQ(fuzzy.status, 0);
    ASSERT_EQ(jsonLines(fuzzy.out).size(), 1u);
    EXPECT_EQ(jsonLines(fuzzy.out)[0]["fuzzy"], true);
    // The same query without the fuzzy pass finds nothing. That is a result, not an error, so both
    // streams stay empty.
    Outcome none = find({"storx", "--no-fuzzy", "--lines", ZENDRIK_TEST_DATA "/text/lines.json"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "");
    EXPECT_EQ(none.err, "");
}

TEST_F(FindCommandTest, SampleLinesFindZendrik) {
    Outcome r = find({"zendrik", "--lines", ZENDRIK_SOURCE_DIR "/docs/sample-lines.json"});
    EXPECT_EQ(r.status, 0) << r.err;
    // A lower bound, so the sample may gain lines without breaking the test.
    EXPECT_GE(jsonLines(r.out).size(), 4u);
}

TEST_F(FindCommandTest, BadInputGivesOneClearLineAndStatusTwo) {
    struct Case {
        std::string name, content, problem;
    };
    // The three files fail at different stages: text that ends inside an object, a number where a
    // string belongs, and a box with three numbers. `problem` is only a part of the expected
    // message.
    for (const auto& c : std::vector<Case>{
             {"broken.json", "{\"lines\": [{\"text\": \"a\"", "invalid JSON"},
             {"type.json", "{\"lines\": [{\"text\": 1, \"box\": [0, 0, 1, 1]}]}",
              "line 1: \"text\" must be a string"},
             {"box.json", "{\"lines\": [{\"text\": \"a\", \"box\": [0, 0, 1]}]}",
              "\"box\" must be four numbers"},
         }) {
        SCOPED_TRACE(c.name);
        std::string path = file(c.name, c.content);
        Outcome r = find({"a", "--lines", path});
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        // Exactly one line break: one message, without a trace or usage text after it.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_NE(r.err.find(path), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.problem), std::string::npos) << r.err;
    }
    Outcome missing = find({"a", "--lines", (dir / "missing.json").string()});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(missing.err.find("missing.json: cannot open"), std::string::npos) << missing.err;

    // `--lines` without a value and an unknown option both count as bad input, the latter even
    // though the file is readable.
    EXPECT_EQ(find({"a", "--lines"}).status, 2);
    EXPECT_EQ(find({"a", "--lines", ZENDRIK_TEST_DATA "/text/lines.json", "--bogus"}).status, 2);
}

}  // namespace
