/*
 * Starts one Chromium with a local page on a test desktop and checks what the accessibility reader
 * gets from it: texts with their boxes, the box of a word inside a paragraph, and the window's
 * plain texts. Suite set-up fills a shared desktop, window and tree, and the tests read through
 * these instead of starting a browser each. One line of the page, beginning with "truth ", carries
 * the expected word boxes; set-up waits for it, and the word-box test parses it.
 */
#include <chrono>
#include <sstream>

#include "atspi/reader_fixture.h"

namespace zendrik::testing {
namespace {

const char* const kTitle = "Reader page - Chromium";

class ChromiumReader : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        desk = new TestDesktop();
        desk->exportEnvironment();
        // A copy of the page with the secret in its password field (so that it is not in the URL).
        std::string page = readFileText(ZENDRIK_SOURCE_DIR "/tests/integration/atspi/page.html");
        // The 10 is the length of the placeholder. The page must contain it: otherwise find gives
        // npos and replace throws std::out_of_range.
        page.replace(page.find("__SECRET__"), 10, kSecret);
        const std::string url = "file://" + desk->writeFile("page.html", page);
        window = desk->startApp(
            {"/usr/bin/chromium", "--no-sandbox", "--user-data-dir=" + desk->tempDir() + "/chromium",
             "--force-renderer-accessibility", "--no-first-run", "--no-default-browser-check",
             "--disable-gpu", "--password-store=basic", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", "--window-position=100,80",
             "--window-size=1000,800", url},
            kTitle, std::chrono::seconds(40));
        tree = makeAtspiTree();
        // The window can be there before its texts can be read, so the tests wait for the truth
        // line, for up to 30 s.
        ASSERT_TRUE(waitUntil([] { return truthLine(collect()) != nullptr; }, std::chrono::seconds(30)))
            << describe(collect());
    }
    static void TearDownTestSuite() {
        // Released before the desktop, the reverse of the order in which set-up made them.
        tree.reset();
        delete desk;
        desk = nullptr;
    }
    static std::vector<TextLinePtr> collect() {
        return AXText::collect(tree, window.pid, twoScreens(), kPrimaryHeight, 1.0);
    }
    // The result points into the caller's lines and is valid only as long as they are. The rfind
    // from position 0 matches only at the start of a text; null means no such line.
    static const TextLine* truthLine(const std::vector<TextLinePtr>& lines) {
        for (const auto& l : lines)
            if (l->text().rfind("truth ", 0) == 0) return l.get();
        return nullptr;
    }

    static inline TestDesktop* desk = nullptr;
    static inline SampleWindow window;
    static inline std::shared_ptr<AXTree> tree;
};

TEST_F(ChromiumReader, CollectsPageTextsOnceEach) {
    const std::vector<std::string> expected{"Reader heading", "page entry text", "Page button", "page link",
                                            "first page line\n\nthird page line"};
    // Reads with the default budget of the reader, not with the fixture's 1.0, and repeats because
    // one read may not have all the texts yet.
    auto lines = readUntilAll([] { return AXText::collect(tree, window.pid, twoScreens(), kPrimaryHeight); },
                              expected);
    const Rect frame = globalFrame(desk->geometry(window.window));
    for (const std::string& text : expected) {
        const TextLine* line = findLine(lines, text);
        ASSERT_TRUE(line) << text << "\n" << describe(lines);
        EXPECT_TRUE(inside(frame, line->box())) << text << "\n" << describe(lines);
    }
    // The paragraph's text without its link (read on its own), and not repeated by its pieces.
    int paragraphs = 0;
    // A piece of the paragraph reported as a line of its own would also contain the words and
    // raise the count to 2.
    for (const auto& l : lines) {
        if (l->text().find("target word") != std::string::npos) ++paragraphs;
        EXPECT_FALSE(mentionsSecret(l->text())) << l->text();
    }
    EXPECT_EQ(paragraphs, 1) << describe(lines);
}

// The truth line holds the word "truth", then x, y, width and height for each target, in the order
// of the loop below. The offsets count from the paragraph's top-left corner: with the paragraph at
// (110, 200) and offsets 30 and 4, the word starts at (140, 204). The first extraction only skips
// the leading word.
TEST_F(ChromiumReader, RangeBoxOfAWordInAParagraphIsExact) {
    auto lines = collect();
    const TextLine* truth = truthLine(lines);
    ASSERT_TRUE(truth);
    std::istringstream in(truth->text());
    std::string word;
    in >> word;
    const TextLine* para = nullptr;
    for (const auto& l : lines)
        if (l->text().find("target word") != std::string::npos) para = l.get();
    ASSERT_TRUE(para) << describe(lines);
    // Boxes have their y axis flipped against the page's offsets, so the paragraph goes to
    // top-left coordinates, the offsets are added there, and the sum is flipped back.
    const Rect paraTL = flipY(para->box(), kPrimaryHeight);

    // "inside" comes after the link, whose place in the paragraph's text the reader leaves out.
    AXText::boundsCallsLeft = 80;
    for (const char* target : {"target", "inside"}) {
        double dx, dy, w, h;
        in >> dx >> dy >> w >> h;
        const Rect expected = flipY(Rect{paraTL.x + dx, paraTL.y + dy, w, h}, kPrimaryHeight);
        const std::size_t at = para->text().find(target);
        ASSERT_NE(at, std::string::npos) << para->text();
        // Both targets have six letters, so one length serves for the two.
        auto box = para->rangeBox()(at, at + 6);
        ASSERT_TRUE(box) << target;
        EXPECT_NEAR(box->x, expected.x, 2) << target;
        EXPECT_NEAR(box->y, expected.y, 2) << target;
        EXPECT_NEAR(box->width, expected.width, 2) << target;
        EXPECT_NEAR(box->height, expected.height, 2) << target;
    }
}

TEST_F(ChromiumReader, AllTextNeverShowsTheSecret) {
    auto all = allTextUntil([] { return AXText::allText(*tree, window.pid, kTitle, {}); },
                            {"Reader heading", "page entry text", "first page line", "third page line"});
    // Bars around each text make the searches match whole lines only: the texts a and b become
    // |a|b|. The area's two lines are looked for separately here, while collect returns them as
    // one text with a blank line between.
    std::string joined = "|";
    for (const auto& l : all) joined += l + "|";
    for (const char* text :
         {"|Reader heading|", "|page entry text|", "|first page line|", "|third page line|"})
        EXPECT_NE(joined.find(text), std::string::npos) << text << ": " << joined;
    EXPECT_FALSE(mentionsSecret(joined)) << joined;
}

}  // namespace
}  // namespace zendrik::testing
