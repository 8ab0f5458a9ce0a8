// zendrik --find QUERY --other-windows and zendrik --covered-report on the private desktop: a
// terminal covered by another, a GTK window on the second desktop and a minimised one.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "harness/test_desktop.h"

namespace zendrik::testing {
namespace {

using namespace std::chrono_literals;

// A file that cannot be opened reads as an empty string, so a missing output shows up in the
// caller's comparison.
std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Outcome {
    int status = -1;
    std::string out, err;
};

// The desktop and its four windows are started once and shared by all tests here, which therefore
// leave the windows where they find them.
class OtherWindowsCommandLine : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        desk = new TestDesktop();
        // At 110 by 36 characters from the corner, this terminal reaches well past the 40 by 8 one
        // placed at 80, 80, even with that one's larger font. The report's "100% covered" rests on
        // these sizes.
        front = desk->startXterm({.file = desk->writeFile("front.txt", "  the terminal in front\n"),
                                  .x = 0,
                                  .y = 0,
                                  .columns = 110,
                                  .rows = 36,
                                  .title = "front xterm"});
        covered =
            desk->startXterm({.file = desk->writeFile("covered.txt", "\n  quokka behind the terminal\n"),
                              .x = 80,
                              .y = 80,
                              .columns = 40,
                              .rows = 8,
                              .title = "covered xterm",
                              .fontSize = 16});
        // The covered terminal was started second, so the stacking is set outright instead of
        // being left to the window manager.
        desk->raiseAbove(front.window, covered.window);
        // The default layout's right monitor begins at x 1920, so 2000 and 2100 keep the GTK
        // windows clear of both terminals.
        away =
            desk->startGtkTextWindow({.lines = {"walrus colony on the ice"}, .title = "away gtk", .x = 2000});
        // Desktops count from 0, so 1 is the second.
        desk->moveToDesktop(away.window, 1);
        minimised = desk->startGtkTextWindow(
            {.lines = {"narwhal pod seen"}, .title = "minimised gtk", .x = 2100, .y = 300});
        desk->iconify(minimised.window);
    }
    static void TearDownTestSuite() {
        delete desk;
        desk = nullptr;
    }

    // Runs the program to its end and gathers its status and both streams. The arguments go into
    // the shell command unquoted, so the shell splits them into words, and a query with spaces or
    // shell characters would need quotes of its own.
    static Outcome zendrik(const std::string& arguments) {
        // Numbers the output files, run-1 with run-1.err, then run-2, so that no run reads what an
        // earlier one wrote.
        static int n = 0;
        const std::string out = desk->tempDir() + "/run-" + std::to_string(++n);
        Outcome r;
        r.status = desk->run({"/bin/sh", "-c",
                              std::string("ZENDRIK_DEMO_HOLD=0 exec '") + ZENDRIK_EXE + "' " + arguments +
                                  " > '" + out + "' 2> '" + out + ".err'"},
                             std::chrono::seconds(90));
        r.out = readAll(out);
        r.err = readAll(out + ".err");
        return r;
    }
    // The JSON lines of matches in other windows.
    static std::vector<nlohmann::json> elsewhere(const Outcome& r) {
        std::vector<nlohmann::json> out;
        std::istringstream lines(r.out);
        std::string line;
        while (std::getline(lines, line)) {
            // Every line has to be JSON: parse throws on anything else, which fails the test.
            auto j = nlohmann::json::parse(line);
            // Matches on the screen itself carry no "window" key and are dropped.
            if (j.contains("window")) out.push_back(j);
        }
        return out;
    }
    // Runs the search until the window's line is found: applications register on the
    // accessibility bus a moment after their window maps.
    static Outcome findUntil(const std::string& query, std::uint32_t window) {
        Outcome r;
        // Four tries with a second's pause after each. If the window never turns up, the last
        // outcome is returned all the same, and the caller's assertions then print its output.
        for (int attempt = 0; attempt < 4; ++attempt) {
            r = zendrik("--find " + query + " --other-windows");
            for (const auto& j : elsewhere(r))
                if (j["window"]["id"] == window) return r;
            std::this_thread::sleep_for(1s);
        }
        return r;
    }

    static inline TestDesktop* desk = nullptr;
    static inline SampleWindow front, covered, away, minimised;
};

TEST_F(OtherWindowsCommandLine, CoveredReportListsTheCandidatesAndTheCoveredTerminal) {
    Outcome r = zendrik("--covered-report");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string id = std::to_string(covered.window);
    EXPECT_NE(r.out.find("XTerm #" + id + ": 100% covered\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("XTerm #" + std::to_string(front.window) + ": not covered\n"), std::string::npos)
        << r.out;
    // One wanted window means that the front terminal, the window on the other desktop and the
    // minimised one were not asked for.
    EXPECT_NE(r.out.find("wanted 1, found in the window list 1\n"), std::string::npos) << r.out;
    // The three escaped bytes are a dash in UTF-8; the space after them also ends the last escape.
    const auto block = r.out.find("== XTerm \xE2\x80\x94 covered xterm\n");
    ASSERT_NE(block, std::string::npos) << r.out;
    // The search begins at the heading, so the word must come after it and not somewhere earlier
    // in the report.
    EXPECT_NE(r.out.find("quokka", block), std::string::npos) << r.out;
    // The same report in the state folder, for the user only.
    const std::string path = desk->tempDir() + "/state/zendrik/covered.txt";
    EXPECT_EQ(readAll(path), r.out);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask drops the file type and keeps the permission bits; 0600 lets the owner read and
    // write and nobody else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(OtherWindowsCommandLine, FindsTheWordOfACoveredTerminalOnItsPicture) {
    Outcome r = findUntil("quokka", covered.window);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<nlohmann::json> found = elsewhere(r);
    ASSERT_EQ(found.size(), 1u) << r.out;
    const auto& w = found[0]["window"];
    EXPECT_EQ(w["id"], covered.window);
    EXPECT_EQ(w["pid"], covered.pid);
    EXPECT_EQ(w["app"], "XTerm");
    EXPECT_EQ(w["title"], "covered xterm");
    EXPECT_EQ(w["via"], "screen");
    EXPECT_EQ(w["covered"], true);
    const std::string text = found[0]["text"];
    EXPECT_NE(text.find("quokka"), std::string::npos);
    const std::size_t start = found[0]["range"][0], end = found[0]["range"][1];
    // The range's end is exclusive: the six letters of "quokka" at 2 would give 2 and 8.
    EXPECT_EQ(end - start, 6u);
}

TEST_F(OtherWindowsCommandLine, FindsWindowsOnAnotherDesktopAndMinimisedOnesThroughAccessibility) {
    for (const auto& [query, window] :
         {std::pair{std::string("walrus"), away}, std::pair{std::string("narwhal"), minimised}}) {
        SCOPED_TRACE(query);
        Outcome r = findUntil(query, window.window);
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<nlohmann::json> found = elsewhere(r);
        ASSERT_EQ(found.size(), 1u) << r.out;
        const auto& w = found[0]["window"];
        EXPECT_EQ(w["id"], window.window);
        EXPECT_EQ(w["pid"], window.pid);
        EXPECT_EQ(w["title"], window.title);
        EXPECT_EQ(w["via"], "accessibility");
        // These windows are not on the screen at all, which is reported differently from lying
        // behind another window.
        EXPECT_EQ(w["covered"], false);
        EXPECT_NE(found[0]["text"].get<std::string>().find(query), std::string::npos);
    }
    // Without the switch only the screen is searched.
    Outcome plain = zendrik("--find walrus");
    // The word is on the second desktop, so a search of the screen finds nothing, and that ends
    // with status 1.
    EXPECT_EQ(plain.status, 1) << plain.out << plain.err;
}

// A real session (the scripted demo): its bar and full-screen overlays are our own windows, so the
// terminal in front, under them, is not covered; the one behind it is, and its word is matched.
TEST_F(OtherWindowsCommandLine, ASessionReadsTheCoveredTerminalAndTheOtherDesktop) {
    std::filesystem::create_directories(desk->tempDir() + "/config/zendrik");
    // The stream is a temporary, closed at the end of this statement, so the settings are on disk
    // before the program starts.
    std::ofstream(desk->tempDir() + "/config/zendrik/settings.json") << R"({"searchOtherDesktops": true})";
    Outcome r = zendrik("--demo quokka");
    // Removed before the first assertion, since a failed ASSERT leaves the test at once and the
    // setting would then reach later runs on the shared desktop.
    std::filesystem::remove(desk->tempDir() + "/config/zendrik/settings.json");
    ASSERT_EQ(r.status, 0) << r.err;
    // The text stops after "offscreen=", leaving that number open, while the covered count must be
    // 1.
    EXPECT_NE(r.out.find("DEMO other-windows covered=1 offscreen="), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("DEMO covered-match id=" + std::to_string(covered.window) +
                         " app=XTerm via=screen count=1"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(r.out.find("id=" + std::to_string(front.window)), std::string::npos) << r.out;
}

}  // namespace
}  // namespace zendrik::testing
