/*
 * Runs a GTK window from a Python script on a test desktop and checks the reader against it: texts
 * and boxes, the box of a word in a label, a window on another virtual desktop, and the time spent
 * on a stopped process. The tests share one desktop, window and tree, so those that move the
 * window or stop its process also undo that. The script is given a report path, and the numbers in
 * that file are the expected place of the word in the label.
 */
#include <signal.h>

#include <chrono>
#include <sstream>

#include "atspi/reader_fixture.h"

namespace zendrik::testing {
namespace {

const char* const kTitle = "Reader GTK window";
// Characters outside ASCII and outside the BMP before the word, so that offsets in bytes, UTF-16
// units and characters all differ.
const std::string kLabel =
    "Gr\xC3\xBC\xC3\x9F"
    "e \xF0\x9F\x98\x80 from the GTK target label";

class GtkReader : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        desk = new TestDesktop();
        desk->exportEnvironment();
        report = desk->tempDir() + "/gtk-word.txt";
        window =
            desk->startApp({"/usr/bin/python3", ZENDRIK_SOURCE_DIR "/tests/integration/atspi/gtk_window.py",
                            kTitle, "150", "120", kSecret, report},
                           kTitle);
        tree = makeAtspiTree();
        ASSERT_TRUE(waitUntil([] { return std::filesystem::exists(report); }));
        // The application registers on the accessibility bus shortly after it maps its window.
        ASSERT_TRUE(waitUntil([] { return findLine(collect(), "entry text here") != nullptr; }))
            << describe(collect());
    }
    static void TearDownTestSuite() {
        // The tree goes before the desktop on whose accessibility bus it was made.
        tree.reset();
        delete desk;
        desk = nullptr;
    }
    // Budget in seconds. The limit in the stopped-application test is built on this default of
    // 0.25, so the two must change together.
    static std::vector<TextLinePtr> collect(double budget = 0.25) {
        return AXText::collect(tree, window.pid, twoScreens(), kPrimaryHeight, budget);
    }

    static inline TestDesktop* desk = nullptr;
    static inline SampleWindow window;
    // Path of a text file read as four numbers: x and y offset of the word from the label's
    // top-left corner, then its width and height.
    static inline std::string report;
    static inline std::shared_ptr<AXTree> tree;
};

TEST_F(GtkReader, CollectsTheFocusedWindowsTextsInsideTheWidgets) {
    ASSERT_TRUE(AXText::isTrusted(*tree));
    const std::vector<std::string> expected{
        kLabel,         "entry text here",   "Press me",
        "Check option", "Example link",      "First tab",
        "Second tab",   "inside first page", "first area line\n\nthird area line"};
    auto lines = readUntilAll([] { return collect(); }, expected);
    const Rect frame = globalFrame(desk->geometry(window.window));
    for (const std::string& text : expected) {
        const TextLine* line = findLine(lines, text);
        ASSERT_TRUE(line) << text << "\n" << describe(lines);
        EXPECT_TRUE(inside(frame, line->box())) << text << "\n" << describe(lines);
        // An empty or one-pixel box could still lie inside the frame, so the width is checked too.
        EXPECT_GT(line->box().width, 1);
        EXPECT_EQ(line->screen(), 0);
    }
    // Goes through all lines, not just the expected ones, since the secret could turn up in a line
    // of its own.
    for (const auto& l : lines) EXPECT_FALSE(mentionsSecret(l->text())) << l->text();
}

TEST_F(GtkReader, RangeBoxOfAWordInALabelIsExact) {
    auto lines = readUntilAll([] { return collect(); }, {kLabel});
    const TextLine* label = findLine(lines, kLabel);
    ASSERT_TRUE(label);
    double dx, dy, w, h;
    std::istringstream(readFileText(report)) >> dx >> dy >> w >> h;
    // The label's own rectangle, top-left, is the line's box flipped back.
    const Rect labelTL = flipY(label->box(), kPrimaryHeight);
    // The offsets are added in top-left coordinates and the result is flipped into the reader's.
    const Rect expected = flipY(Rect{labelTL.x + dx, labelTL.y + dy, w, h}, kPrimaryHeight);

    // A known starting count, so that the check at the end can tell how many calls the box took:
    // 79 left means exactly one.
    AXText::boundsCallsLeft = 80;
    // The offset is in bytes of UTF-8. Here it is 26, while the word starts at UTF-16 unit 22 and
    // at character 21, so a reader that passed the byte offset on as a character offset would
    // measure text five characters too far right.
    const std::size_t at = label->text().find("target");
    auto box = label->rangeBox()(at, at + 6);
    ASSERT_TRUE(box);
    EXPECT_NEAR(box->x, expected.x, 2);
    EXPECT_NEAR(box->y, expected.y, 2);
    EXPECT_NEAR(box->width, expected.width, 2);
    EXPECT_NEAR(box->height, expected.height, 2);
    EXPECT_EQ(AXText::boundsCallsLeft, 79);
}

TEST_F(GtkReader, AllTextReadsAWindowOnAnotherDesktop) {
    ASSERT_EQ(desk->run({"xdotool", "set_desktop_for_window", std::to_string(window.window), "1"}), 0);
    // Going to desktop 1 and back leaves desktop 0 visible, without the window that was just moved
    // away.
    ASSERT_EQ(desk->run({"xdotool", "set_desktop", "1"}), 0);
    ASSERT_EQ(desk->run({"xdotool", "set_desktop", "0"}), 0);
    // Without this wait the read below could still happen while the window is visible, and would
    // prove nothing about other desktops.
    EXPECT_TRUE(waitUntil([] { return desk->findWindow(kTitle) == 0; })) << "still on the visible desktop";
    auto byTitle = allTextUntil(
        [] { return AXText::allText(*tree, window.pid, kTitle, {}); },
        {kLabel, "entry text here", "first area line", "third area line", "Press me", "First tab"});
    // Moved back before the texts are checked, because the other tests expect the window on the
    // visible desktop.
    ASSERT_EQ(desk->run({"xdotool", "set_desktop_for_window", std::to_string(window.window), "0"}), 0);
    for (const auto* lines : {&byTitle}) {
        std::string all = "|";
        for (const auto& l : *lines) all += l + "|";
        for (const std::string& text : std::vector<std::string>{kLabel, "entry text here", "first area line",
                                                                "third area line", "Press me", "First tab"})
            EXPECT_NE(all.find(std::string("|") + text + "|"), std::string::npos) << text << ": " << all;
        EXPECT_FALSE(mentionsSecret(all)) << all;
    }
}

// A process under SIGSTOP keeps its window but answers no request, so each read can end only by
// its own time limits. Both reads are timed with the steady clock, which changes of the system
// time don't affect.
TEST_F(GtkReader, StoppedApplicationCostsAtMostOneTimeOut) {
    ASSERT_EQ(kill(window.pid, SIGSTOP), 0);
    auto start = std::chrono::steady_clock::now();
    auto lines = collect();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    auto startAll = std::chrono::steady_clock::now();
    auto all = AXText::allText(*tree, window.pid, kTitle, {});
    double allSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - startAll).count();
    // Resumed before any check, as the last wait and the other tests need a process that answers.
    kill(window.pid, SIGCONT);
    EXPECT_TRUE(lines.empty());
    EXPECT_TRUE(all.empty());
    // The budget plus one time-out, with room for a loaded machine.
    EXPECT_LT(seconds, 0.25 + 0.05 + 0.1);
    // Allows 1.0 s in total for allText, against 0.4 s for collect above.
    EXPECT_LT(allSeconds, 0.8 + 0.1 + 0.1);
    // Having timed out must not make the reader give up on the application: once it runs again,
    // its texts have to come back.
    EXPECT_TRUE(waitUntil([] { return !collect().empty(); }));
}

}  // namespace
}  // namespace zendrik::testing
