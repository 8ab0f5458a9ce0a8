/*
 * Starts a small Qt window on a test desktop and checks in a single test both ways of reading it:
 * collect, which gives lines with boxes and a screen, and allText, which gives plain strings.
 * Suite set-up makes the desktop, the window and the tree in that order and then waits until the
 * entry's text can be read. The password text handed to the window must not appear in either
 * result.
 */
#include <chrono>

#include "atspi/reader_fixture.h"

namespace zendrik::testing {
namespace {

const char* const kTitle = "Reader Qt window";

class QtReader : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        desk = new TestDesktop();
        desk->exportEnvironment();
        window = desk->startApp({ZENDRIK_QT_WINDOW, kTitle, "200", "150", kSecret}, kTitle);
        tree = makeAtspiTree();
        // The window's appearance alone doesn't show that its texts can be read, so set-up polls
        // for one known text.
        ASSERT_TRUE(waitUntil([] { return findLine(collect(), "qt entry text") != nullptr; }))
            << describe(collect());
    }
    static void TearDownTestSuite() {
        // Lets go of the tree while the desktop still exists.
        tree.reset();
        delete desk;
        desk = nullptr;
    }
    static std::vector<TextLinePtr> collect() {
        return AXText::collect(tree, window.pid, twoScreens(), kPrimaryHeight);
    }

    static inline TestDesktop* desk = nullptr;
    static inline SampleWindow window;
    static inline std::shared_ptr<AXTree> tree;
};

TEST_F(QtReader, CollectsTheFocusedWindowsTextsInsideTheWidgets) {
    const std::vector<std::string> expected{"Hello from the Qt target label",
                                            "qt entry text",
                                            "Qt press me",
                                            "Qt check option",
                                            "Qt first tab",
                                            "Qt second tab",
                                            "inside qt page",
                                            "first qt line\n\nthird qt line"};
    auto lines = readUntilAll([] { return collect(); }, expected);
    const Rect frame = globalFrame(desk->geometry(window.window));
    for (const std::string& text : expected) {
        const TextLine* line = findLine(lines, text);
        ASSERT_TRUE(line) << text << "\n" << describe(lines);
        EXPECT_TRUE(inside(frame, line->box())) << text << "\n" << describe(lines);
        // Index 0 is the first of the screens from twoScreens().
        EXPECT_EQ(line->screen(), 0);
    }
    for (const auto& l : lines) EXPECT_FALSE(mentionsSecret(l->text())) << l->text();

    // The multi-line text, a single entry with a blank line in collect, is expected here as
    // separate lines.
    auto all = allTextUntil([] { return AXText::allText(*tree, window.pid, kTitle, {}); },
                            {"qt entry text", "first qt line", "third qt line", "Qt press me"});
    // With a bar on both sides, a text counts only as a whole line, not as part of a longer one.
    std::string joined = "|";
    for (const auto& l : all) joined += l + "|";
    for (const char* text : {"|qt entry text|", "|first qt line|", "|third qt line|", "|Qt press me|"})
        EXPECT_NE(joined.find(text), std::string::npos) << text << ": " << joined;
    EXPECT_FALSE(mentionsSecret(joined)) << joined;
}

}  // namespace
}  // namespace zendrik::testing
