#include "session_fixture.h"

namespace zendrik::testing {
namespace {

class ScanTest : public SessionTest {
  protected:
    Display d0() const { return rig.displays.list[0]; }
};

TEST_F(ScanTest, QuickResultAtOnceThenDetailedReplacesIt) {
    rig.ocr.quick[0] = {lineAt("quick text", d0(), 0, 0.7)};
    rig.ocr.detailed[0] = {lineAt("detailed text", d0(), 0, 0.2), lineAt("more text", d0(), 0, 0.4)};
    rig.bar.field = "text";
    c->activate();
    rig.scheduler.runMain();           // capture answered
    rig.scheduler.runBackgroundAt(0);  // the quick pass only
    rig.scheduler.runMain();
    EXPECT_EQ(c->matchCount(), 1);
    EXPECT_TRUE(c->hasScanned());
    EXPECT_TRUE(c->scanning().count(0));
    EXPECT_TRUE(c->lastImages().count(0));
    rig.scheduler.settle();
    // The detailed lines become the transcript; the quick line stays findable in the alternate index.
    EXPECT_EQ(c->index().lines().size(), 2u);
    EXPECT_EQ(c->matchCount(), 3);
    EXPECT_TRUE(c->scanning().empty());
    EXPECT_EQ(c->ocrLines().at(0).quick.size(), 1u);
    EXPECT_EQ(c->ocrLines().at(0).detailed.size(), 2u);
}

TEST_F(ScanTest, DetailedResultArrivingFirstWaitsForTheQuickOne) {
    rig.ocr.quick[0] = {lineAt("alpha", d0(), 0, 0.2)};
    rig.ocr.detailed[0] = {lineAt("alpha", d0(), 0, 0.2), lineAt("beta", d0(), 0, 0.5)};
    c->activate();
    rig.scheduler.runMain();
    // The queue holds the accessibility read, the quick and the detailed pass: run the detailed
    // pass first and deliver its result before the quick one exists.
    rig.scheduler.runBackgroundAt(2);
    rig.scheduler.runMain();
    EXPECT_TRUE(c->ocrLines().empty());
    rig.scheduler.settle();
    EXPECT_EQ(c->ocrLines().at(0).detailed.size(), 2u);
    EXPECT_EQ(c->ocrLines().at(0).quick.size(), 1u);
    EXPECT_TRUE(c->scanning().empty());
}

TEST_F(ScanTest, TheQuickPassStartsWhenTheImageIsTakenNotWhenTheMainThreadHearsOfIt) {
    rig.capture.takenAtOnce = true;
    rig.capture.hold = true;
    int read = 0;
    rig.ocr.parts = [&](const ScreenInfo& s) {
        ++read;
        return std::vector<std::vector<TextLinePtr>>{
            {lineAt(read == 1 ? "stale words" : "fresh words", rig.displays.list[0], s.index, 0.3)}};
    };
    rig.ocr.detailed[0] = {lineAt("fresh words", d0(), 0, 0.3)};
    rig.bar.field = "words";
    c->activate();
    rig.scheduler.runBackground();
    EXPECT_EQ(rig.ocr.streamedCalls, 1) << "recognition waited for the capture's answer on the main thread";
    EXPECT_TRUE(rig.ocr.pointer.has_value());
    // Replaced before the main thread heard of the first capture: the first scan's early lines
    // never show; the second one's do, before its own capture reaches the main thread.
    c->rescan({0});
    rig.scheduler.runBackground();
    EXPECT_EQ(rig.ocr.streamedCalls, 2);
    rig.scheduler.runMain();
    ASSERT_EQ(c->matchCount(), 1);
    EXPECT_EQ(c->index().lines()[0]->text(), "fresh words");
    rig.capture.release();
    rig.capture.release();
    rig.scheduler.settle();
    EXPECT_EQ(c->matchCount(), 1);
    EXPECT_EQ(c->index().lines()[0]->text(), "fresh words");
    EXPECT_TRUE(c->lastImages().count(0));
    EXPECT_TRUE(c->scanning().empty());
}

TEST_F(ScanTest, TwoQuickRescansDropTheFirst) {
    rig.capture.hold = true;
    rig.ocr.detailed[0] = {lineAt("first", d0(), 0, 0.2)};
    c->activate();
    rig.scheduler.settle();
    c->rescan({0});
    EXPECT_EQ(c->generation(0), 2);
    rig.capture.release();  // the first scan's capture
    rig.scheduler.settle();
    EXPECT_TRUE(c->ocrLines().empty());
    EXPECT_TRUE(c->lastImages().empty());
    EXPECT_TRUE(c->scanning().count(0));
    EXPECT_FALSE(c->hasScanned());
    rig.ocr.detailed[0] = {lineAt("second", d0(), 0, 0.2)};
    rig.capture.release();
    rig.scheduler.settle();
    EXPECT_TRUE(c->scanning().empty());
    ASSERT_EQ(c->index().lines().size(), 1u);
    EXPECT_EQ(c->index().lines()[0]->text(), "second");
    EXPECT_EQ(rig.ocr.detailedCalls, 1);
}

TEST_F(ScanTest, ScanFinishingAfterCloseChangesNothing) {
    rig.capture.hold = true;
    rig.ocr.detailed[0] = {lineAt("late", d0(), 0, 0.2)};
    c->activate();
    rig.scheduler.settle();
    c->hide();
    std::string status = c->statusText();
    rig.capture.release(CaptureResult::failed("gone"));
    rig.scheduler.settle();
    EXPECT_FALSE(c->errorMessage());
    EXPECT_EQ(c->statusText(), status);

    // The same for a capture that succeeds: no lines, no image.
    c->activate();
    rig.scheduler.settle();
    c->hide();
    rig.capture.release();  // the stale one of the second session
    rig.scheduler.settle();
    EXPECT_TRUE(c->ocrLines().empty());
    EXPECT_TRUE(c->lastImages().empty());
}

TEST_F(ScanTest, EmptyDisplayBesideOneWithText) {
    rig.displays.list = {display(0, 0, 1000, 1000), display(1000, 0, 1000, 1000)};
    rig.ocr.detailed[1] = {lineAt("words", rig.displays.list[1], 1, 0.5)};
    open();
    EXPECT_FALSE(c->errorMessage());
    EXPECT_TRUE(c->hasScanned());
    EXPECT_EQ(c->statusText(), "1 lines");
}

// A look at every display announces them together before capturing any (the desktop may copy
// them at once); a scan of one display announces nothing.
TEST_F(ScanTest, TheDisplaysOfOneLookAreAnnouncedTogether) {
    rig.displays.list = {display(0, 0, 1000, 1000), display(1000, 0, 1000, 1000)};
    open();
    ASSERT_EQ(rig.capture.together.size(), 1u);
    EXPECT_EQ(rig.capture.together[0].indices, (std::vector<int>{0, 1}));
    EXPECT_EQ(rig.capture.together[0].capturesBefore, 0);
    EXPECT_EQ(rig.capture.captures, 2);
    c->rescan({1});
    rig.scheduler.settle();
    EXPECT_EQ(rig.capture.together.size(), 1u);
    EXPECT_EQ(rig.capture.captures, 3);
}

TEST_F(ScanTest, NothingFoundAnywhere) {
    open();
    EXPECT_EQ(c->errorMessage(), "No text found");
    rig.capture.permitted = false;
    open();                                         // a second activate rescans while open
    EXPECT_EQ(c->errorMessage(), "No text found");  // already set; kept
    c->hide();
    open();
    EXPECT_EQ(c->errorMessage(), "Allow Screen Recording");
}

TEST_F(ScanTest, LaterRecognitionClearsAnError) {
    rig.capture.scripted[0] = CaptureResult::failed("busy");
    open();
    EXPECT_EQ(c->errorMessage(), "Scan failed");
    rig.capture.scripted.clear();
    rig.ocr.detailed[0] = {lineAt("back", d0(), 0, 0.5)};
    c->rescanAll();
    rig.scheduler.settle();
    EXPECT_FALSE(c->errorMessage());
}

TEST_F(ScanTest, AccessibilityTextJoinsTheIndex) {
    rig.ax.lines = {makeLine("exact words", Rect(100, 300, 110, 20), 0, TextLine::Source::accessibility)};
    open();
    EXPECT_EQ(rig.ax.collects, 1);
    EXPECT_EQ(rig.ax.lastPid, 4242);
    ASSERT_EQ(c->axLines().size(), 1u);
    type("exact");
    EXPECT_EQ(c->matchCount(), 1);
    EXPECT_EQ(rig.ax.budget, 80);
}

struct AxCase {
    const char* name;
    bool setting, trusted, hasApp, ownApp;
};

class AccessibilityConditionsTest : public SessionTest, public ::testing::WithParamInterface<AxCase> {};

TEST_P(AccessibilityConditionsTest, NoCollection) {
    const AxCase& k = GetParam();
    rig.settings.setUseAccessibility(k.setting);
    rig.ax.trusted = k.trusted;
    if (!k.hasApp) rig.apps.front.reset();
    if (k.ownApp) rig.apps.front = RunningApp{rig.apps.own, "self"};
    rig.ax.lines = {makeLine("x", Rect(0, 0, 10, 10), 0, TextLine::Source::accessibility)};
    open();
    EXPECT_EQ(rig.ax.collects, 0);
    EXPECT_TRUE(c->axLines().empty());
    EXPECT_EQ(c->axGeneration(), 0);
}

INSTANTIATE_TEST_SUITE_P(Conditions, AccessibilityConditionsTest,
                         ::testing::Values(AxCase{"off", false, true, true, false},
                                           AxCase{"untrusted", true, false, true, false},
                                           AxCase{"noApp", true, true, false, false},
                                           AxCase{"ownApp", true, true, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ScanTest, OlderAccessibilityCollectionIsDropped) {
    rig.ax.lines = {makeLine("old", Rect(0, 0, 30, 10), 0, TextLine::Source::accessibility)};
    c->activate();
    rig.scheduler.runBackground(1);  // the first collection reads "old"
    c->collectAccessibilityText();   // a newer one starts before its result is applied
    rig.scheduler.runMain();
    EXPECT_TRUE(c->axLines().empty());
    rig.ax.lines = {makeLine("new", Rect(0, 0, 30, 10), 0, TextLine::Source::accessibility)};
    rig.scheduler.settle();
    ASSERT_EQ(c->axLines().size(), 1u);
    EXPECT_EQ(c->axLines()[0]->text(), "new");
}

TEST_F(ScanTest, VisibleLineSetHoldsRecognisedLinesOnly) {
    rig.ocr.quick[0] = {lineAt("  Hello World\t", d0(), 0, 0.2), lineAt("ÄRGER", d0(), 0, 0.3)};
    rig.ocr.detailed[0] = {lineAt("Hello World", d0(), 0, 0.2)};
    rig.ax.lines = {makeLine("From Accessibility", Rect(0, 0, 100, 10), 0, TextLine::Source::accessibility)};
    open();
    EXPECT_EQ(c->visibleLineSet(), (std::set<std::string>{"hello world", "ärger"}));
}

}  // namespace
}  // namespace zendrik::testing

namespace zendrik::testing {
namespace {

// With ZENDRIK_DEBUG set, each scan says where its time went: capture, both passes per display,
// band rescans; never the text it read.
TEST_F(ScanTest, DebugLinesTellEachScansTimings) {
    rig.ocr.detailed[0] = {lineAt("secret words", d0(), 0, 0.4)};
    const char* saved = std::getenv("ZENDRIK_DEBUG");
    const std::string savedValue = saved ? saved : "";
    setenv("ZENDRIK_DEBUG", "1", 1);
    ::testing::internal::CaptureStderr();
    open();
    c->rescanBand(0, Rect(0, 0.4, 1, 0.05));
    rig.scheduler.settle();
    const std::string out = ::testing::internal::GetCapturedStderr();
    saved ? setenv("ZENDRIK_DEBUG", savedValue.c_str(), 1) : unsetenv("ZENDRIK_DEBUG");
    for (const char* part :
         {"display 1 captured in 0 ms", "display 1 quick pass 0 ms, 0 lines",
          "display 1 detailed pass 0 ms, 1 lines", "display 1 band 0.37-0.48: capture 0 ms"})
        EXPECT_NE(out.find(part), std::string::npos) << part << " not in:\n" << out;
    EXPECT_EQ(out.find("secret"), std::string::npos);
}

// The first scan of a display shows each part's lines as it is read; the whole quick result then
// takes their place.
TEST_F(ScanTest, AFirstScanShowsItsPartsAsTheyArrive) {
    rig.displays.pointer = {250, 750};
    auto top = lineAt("quokka top", d0(), 0, 0.1);
    auto bottom = lineAt("quokka bottom", d0(), 0, 0.8);
    rig.ocr.parts = [&](const ScreenInfo&) { return std::vector<std::vector<TextLinePtr>>{{top}, {bottom}}; };
    rig.ocr.detailed[0] = {top, bottom};
    rig.bar.field = "quokka";
    open();
    EXPECT_EQ(rig.ocr.streamedCalls, 1);
    // The pointer in the pixels of the capture (a tenth of the display's size), from the top.
    ASSERT_TRUE(rig.ocr.pointer);
    EXPECT_EQ(*rig.ocr.pointer, (PixelPoint{25, 25}));
    // One match was on screen before both were.
    const auto& shown = overlay(0).shown;
    auto count = [](const FakeOverlay::Shown& s) { return s.boxes.size() + s.current.size(); };
    auto firstWithOne =
        std::find_if(shown.begin(), shown.end(), [&](const auto& s) { return count(s) == 1; });
    auto firstWithTwo =
        std::find_if(shown.begin(), shown.end(), [&](const auto& s) { return count(s) == 2; });
    ASSERT_NE(firstWithOne, shown.end());
    ASSERT_NE(firstWithTwo, shown.end());
    EXPECT_LT(firstWithOne, firstWithTwo);
    EXPECT_EQ(c->matchCount(), 2);

    // A rescan of a display that shows lines replaces them when it ends, without parts.
    c->rescanAll();
    rig.scheduler.settle();
    EXPECT_EQ(rig.ocr.streamedCalls, 1);
    EXPECT_EQ(c->matchCount(), 2);
}

TEST_F(ScanTest, PartsOfAReplacedScanAreDropped) {
    int call = 0;
    rig.ocr.parts = [&](const ScreenInfo&) {
        ++call;
        return std::vector<std::vector<TextLinePtr>>{
            {lineAt(call == 1 ? "stale quokka" : "fresh quokka", d0(), 0, 0.5)}};
    };
    rig.bar.field = "quokka";
    c->activate();
    rig.scheduler.runMain();        // captured
    rig.scheduler.runBackground();  // the first quick pass hands its part to the main queue
    c->rescanAll();                 // and is replaced before the part arrives
    rig.scheduler.settle();
    ASSERT_EQ(call, 2);
    for (const auto& s : overlay(0).shown) EXPECT_LE(s.boxes.size() + s.current.size(), 1u);
    ASSERT_EQ(c->matches().size(), 1u);
    EXPECT_EQ(c->matches()[0].line->text(), "fresh quokka");
}

}  // namespace
}  // namespace zendrik::testing
