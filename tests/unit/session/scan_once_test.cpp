/*
 * Checks how a text is cut into emphasised and plain pieces, and a single scan of the displays
 * that runs without a search session. The scan returns at once and hands its result to a callback
 * when the scheduler runs, so each test settles before it looks at the result. Matches are then
 * searched for in that finished result.
 */
#include "session/scan_once.h"

#include "session/emphasis.h"
#include "session_fixture.h"

namespace zendrik::testing {
namespace {

TEST(EmphasisTest, PiecesOfEveryOccurrence) {
    using P = EmphasisPiece;
    // Pieces keep the order of the text, and the unmatched parts between occurrences are kept too,
    // so joining them gives the whole text back.
    EXPECT_EQ(Emphasis::text("abcabc", "bc", false, {}),
              (std::vector<P>{{"a", false}, {"bc", true}, {"a", false}, {"bc", true}}));
    EXPECT_EQ(Emphasis::text("no match", "xyz", false, {}), (std::vector<P>{{"no match", false}}));
    EXPECT_TRUE(Emphasis::text("", "x", false, {}).empty());
    // Characters, not bytes: the emphasised run keeps the accented letter whole.
    EXPECT_EQ(Emphasis::text("Café au lait", "cafe", false, {}),
              (std::vector<P>{{"Café", true}, {" au lait", false}}));
}

class ScanOnceTest : public SessionTest {};

// The display at x -800 is second in the list but becomes screen 0. The recognised lines are keyed
// by that new number, which is why detailed[0] is built from list[1].
TEST_F(ScanOnceTest, ScansEveryDisplayAndTheFrontApplication) {
    rig.displays.list = {display(0, 0, 1000, 1000), display(-800, 0, 800, 600)};
    rig.ocr.quick[1] = {lineAt("needle quick", rig.displays.list[0], 1, 0.5)};
    rig.ocr.detailed[1] = {lineAt("needle here", rig.displays.list[0], 1, 0.5)};
    rig.ocr.detailed[0] = {lineAt("left needle", rig.displays.list[1], 0, 0.5)};
    rig.ax.lines = {makeLine("needle exact", Rect(10, 10, 120, 20), 1, TextLine::Source::accessibility)};
    std::optional<ScanOnceResult> got;
    scanOnce(ScanOncePorts{rig.scheduler, rig.displays, rig.capture, rig.ocr, &rig.ax, &rig.apps},
             [&](ScanOnceResult r) { got = std::move(r); });
    EXPECT_FALSE(got);  // never inside the call
    rig.scheduler.settle();
    ASSERT_TRUE(got);
    ASSERT_EQ(got->screens.size(), 2u);
    EXPECT_EQ(got->screens[0].frame.x, -800);  // numbered from the left
    EXPECT_EQ(got->ocr.at(1).quick.size(), 1u);
    EXPECT_EQ(got->accessibility.size(), 1u);
    EXPECT_TRUE(got->failures.empty());
    // Four lines contain the word: one on the left display, and on the right one a quick, a
    // detailed and an accessibility line. Quick and detailed lie at the same height and count
    // once, which leaves three.
    auto matches = findInScan(*got, &rig.ax, "needle", false, {});
    // Left, here and exact; the quick reading of the same place is a near-duplicate.
    EXPECT_EQ(matches.size(), 3u);
    EXPECT_EQ(matches[0].screen, 0);
    EXPECT_EQ(rig.ax.budget, 80);
}

// One refused display doesn't stop the scan: the other is still read and its line indexed. The
// message counts from one, so screen 1 is reported as "Display 2". The accessibility and
// application ports may be null.
TEST_F(ScanOnceTest, FailedCapturesAreReported) {
    rig.displays.list = {display(0, 0, 1000, 1000), display(1000, 0, 1000, 1000)};
    rig.capture.scripted[1] = CaptureResult::refused("not allowed");
    rig.ocr.detailed[0] = {lineAt("fine", rig.displays.list[0], 0, 0.5)};
    std::optional<ScanOnceResult> got;
    scanOnce(ScanOncePorts{rig.scheduler, rig.displays, rig.capture, rig.ocr, nullptr, nullptr},
             [&](ScanOnceResult r) { got = std::move(r); });
    rig.scheduler.settle();
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->refused);
    EXPECT_EQ(got->failures, std::vector<std::string>{"Display 2: not allowed"});
    EXPECT_EQ(got->index->lines().size(), 1u);
}

// With nothing to capture, the callback still has to run, and it gets an index that is empty but
// not null, so a caller can wait for it and read it as usual.
TEST_F(ScanOnceTest, NoDisplaysFinishesEmpty) {
    rig.displays.list.clear();
    std::optional<ScanOnceResult> got;
    scanOnce(ScanOncePorts{rig.scheduler, rig.displays, rig.capture, rig.ocr, &rig.ax, &rig.apps},
             [&](ScanOnceResult r) { got = std::move(r); });
    rig.scheduler.settle();
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->screens.empty());
    EXPECT_TRUE(got->index->lines().empty());
}

}  // namespace
}  // namespace zendrik::testing
