/*
 * Drives a session with reported screen changes and checks when it rescans and how much of the
 * display it reads. A change waits on virtual time, then a band around the region or the whole
 * display is captured and read, and a band's lines are merged into the ones already held. Time and
 * queued work move only through the fake scheduler, so the order of its calls decides what each
 * check sees.
 */
#include "session_fixture.h"

namespace zendrik::testing {
namespace {

class LiveTest : public SessionTest {
  protected:
    Display d0() const { return rig.displays.list[0]; }
    // Goes to the watcher made last, so a session must have been opened with live updates on;
    // back() on an empty list is undefined.
    void change(Rect region) { rig.watchers.made.back()->onChange(0, region); }
    std::vector<std::string> detailedTexts() const {
        std::vector<std::string> out;
        for (auto& l : c->ocrLines().at(0).detailed) out.push_back(l->text());
        return out;
    }
};

TEST_F(LiveTest, ChangeShortlyAfterAScrollIsIgnored) {
    open();
    c->userScrolled();
    rig.scheduler.advance(0.3);
    change(Rect(0, 0.2, 1, 0.1));
    // The report is still counted, but it leaves no region and no pending rescan behind.
    EXPECT_EQ(c->stats().changes, 1);
    EXPECT_TRUE(c->changedRegion().empty());
    EXPECT_TRUE(c->pendingLive().empty());
}

TEST_F(LiveTest, TwoReportsDuringAScanRescanOnceWithTheUnion) {
    // Holding the capture keeps the first scan unfinished, so both reports arrive while it runs.
    // They only mark the display dirty; the rescan becomes pending once that scan delivers.
    rig.capture.hold = true;
    c->activate();
    rig.scheduler.settle();
    change(Rect(0, 0.1, 0.5, 0.05));
    change(Rect(0.2, 0.3, 0.5, 0.05));
    EXPECT_EQ(c->dirty(), std::set<int>{0});
    EXPECT_TRUE(c->pendingLive().empty());
    rig.capture.release();
    rig.scheduler.settle();
    EXPECT_TRUE(c->dirty().empty());
    EXPECT_EQ(c->pendingLive(), std::set<int>{0});
    rig.scheduler.advance(0.99);
    // The capture is counted when it is requested, so the count rises at 1 s even though the
    // picture is still held.
    EXPECT_EQ(rig.capture.captures, 1);
    rig.scheduler.advance(0.01);
    EXPECT_EQ(rig.capture.captures, 2);
    rig.capture.release();
    rig.scheduler.settle();
    ASSERT_EQ(rig.ocr.bands.size(), 1u);
    // The changes span 0.10 to 0.15 and 0.30 to 0.35. Their union, 0.10 to 0.35, gets 0.03 added
    // at both ends: 0.07 to 0.38.
    EXPECT_NEAR(rig.ocr.bands[0].first, 0.07, 1e-9);
    EXPECT_NEAR(rig.ocr.bands[0].second, 0.38, 1e-9);
    EXPECT_EQ(rig.ocr.quickCalls, 1);
}

TEST_F(LiveTest, BandRescanReplacesOnlyLinesInsideTheInnerBand) {
    // The band read is 0.37 to 0.48, but lines are exchanged only about 0.015 inside it, from
    // 0.385 to 0.465. Text nearer the band's edge may be cut through, so the old lines at 0.384
    // and 0.466 stay and the new one at 0.38 is dropped.
    rig.ocr.detailed[0] = {lineAt("above", d0(), 0, 0.384), lineAt("topIn", d0(), 0, 0.386),
                           lineAt("bottomIn", d0(), 0, 0.464), lineAt("below", d0(), 0, 0.466)};
    rig.ocr.band = [this](const ScreenInfo&, double, double) {
        return std::vector<TextLinePtr>{lineAt("cut", d0(), 0, 0.38), lineAt("fresh", d0(), 0, 0.42)};
    };
    open();
    c->rescanBand(0, Rect(0, 0.40, 1, 0.05));
    rig.scheduler.settle();
    ASSERT_EQ(rig.ocr.bands.size(), 1u);
    EXPECT_NEAR(rig.ocr.bands[0].first, 0.37, 1e-9);
    EXPECT_NEAR(rig.ocr.bands[0].second, 0.48, 1e-9);
    // Surviving lines keep their order and the fresh ones are appended, so the list is not sorted
    // by position.
    EXPECT_EQ(detailedTexts(), (std::vector<std::string>{"above", "below", "fresh"}));
    EXPECT_TRUE(c->scanning().empty());
}

TEST_F(LiveTest, ABandShowsTheFirstReadingsOfItsRegionsAtOnceAndTheWholeReadingReplacesThem) {
    rig.ocr.detailed[0] = {lineAt("old quokka", d0(), 0, 0.42), lineAt("outside", d0(), 0, 0.8)};
    rig.ocr.bandParts = [this](const ScreenInfo&, double, double) {
        return std::vector<std::vector<TextLinePtr>>{{lineAt("kept", d0(), 0, 0.41)},
                                                     {lineAt("first quokka", d0(), 0, 0.43)}};
    };
    rig.ocr.band = [this](const ScreenInfo&, double, double) {
        return std::vector<TextLinePtr>{lineAt("kept", d0(), 0, 0.41), lineAt("fine quokka", d0(), 0, 0.43)};
    };
    open();
    c->setQuery("quokka");
    c->rescanBand(0, Rect(0, 0.40, 1, 0.05));
    rig.scheduler.runMain();  // the capture
    // The readings now wait on the main queue; running one task at a time shows the state between
    // the parts.
    rig.scheduler.runBackground();
    // The first part: the changed line has no reading yet, the old one is gone.
    rig.scheduler.runMain(1);
    EXPECT_EQ(detailedTexts(), (std::vector<std::string>{"outside", "kept"}));
    EXPECT_EQ(c->matchCount(), 0);
    rig.scheduler.runMain(1);
    EXPECT_EQ(detailedTexts(), (std::vector<std::string>{"outside", "kept", "first quokka"}));
    EXPECT_EQ(c->matchCount(), 1);
    EXPECT_EQ(c->scanning(), std::set<int>{0}) << "the band is still being read";
    rig.scheduler.settle();
    EXPECT_EQ(detailedTexts(), (std::vector<std::string>{"outside", "kept", "fine quokka"}));
    EXPECT_TRUE(c->scanning().empty());

    // Parts of a band that a newer scan replaced leave no trace.
    c->rescanBand(0, Rect(0, 0.40, 1, 0.05));
    rig.scheduler.runMain();
    rig.scheduler.runBackground();
    // The newer scan starts while the band's parts are still queued. Had they been applied, "first
    // quokka" would have taken the place of "fine quokka".
    c->rescan({0});
    rig.scheduler.runMain(2);
    EXPECT_EQ(detailedTexts(), (std::vector<std::string>{"outside", "kept", "fine quokka"}));
}

TEST_F(LiveTest, BandAtTheTopEdgeStartsAtZero) {
    rig.ocr.detailed[0] = {lineAt("edge", d0(), 0, 0.002), lineAt("rest", d0(), 0, 0.5)};
    rig.ocr.band = [this](const ScreenInfo&, double, double) {
        return std::vector<TextLinePtr>{lineAt("new edge", d0(), 0, 0.003)};
    };
    open();
    // 0.01 less the 0.03 margin would be negative, so the band starts at 0. The old line at 0.002
    // is replaced too: no strip is held back at the display's own edge.
    c->rescanBand(0, Rect(0, 0.01, 1, 0.05));
    rig.scheduler.settle();
    EXPECT_EQ(rig.ocr.bands.at(0).first, 0);
    EXPECT_EQ(detailedTexts(), (std::vector<std::string>{"rest", "new edge"}));
}

TEST_F(LiveTest, TallChangeRescansTheWholeDisplay) {
    open();
    change(Rect(0, 0.2, 1, 0.6));
    rig.scheduler.advance(1);
    rig.scheduler.settle();
    // One quick pass belongs to opening and one to the rescan; a band rescan makes none.
    EXPECT_EQ(rig.ocr.quickCalls, 2);
    EXPECT_EQ(rig.ocr.bandCalls, 0);
    EXPECT_TRUE(c->changedRegion().empty());
}

TEST_F(LiveTest, RateLimitAfterFiveRescansInEightSeconds) {
    open();
    for (int i = 0; i < 6; ++i) {
        // Counted from the first change, rescans come at 1, 2, 3, 4 and 5 s; the sixth waits until
        // 8 s instead of 6.
        double wait = i < 5 ? 1.0 : 3.0;
        change(Rect(0, 0.1, 1, 0.1));
        rig.scheduler.advance(wait - 0.01);
        EXPECT_EQ(rig.ocr.bandCalls, i) << "rescan " << i + 1 << " too early";
        rig.scheduler.advance(0.01);
        rig.scheduler.settle();
        EXPECT_EQ(rig.ocr.bandCalls, i + 1) << "rescan " << i + 1 << " missing";
    }
}

TEST_F(LiveTest, LongAfterTheLastScanTheRescanFollowsIn300ms) {
    open();
    // The 1 s spacing between scans has long passed, so only the short 0.3 s delay remains.
    rig.scheduler.advance(5);
    change(Rect(0, 0.1, 1, 0.1));
    rig.scheduler.advance(0.29);
    EXPECT_EQ(rig.ocr.bandCalls, 0);
    rig.scheduler.advance(0.01);
    rig.scheduler.settle();
    EXPECT_EQ(rig.ocr.bandCalls, 1);
}

TEST_F(LiveTest, ClosedSessionAndLiveUpdatesOff) {
    open();
    change(Rect(0, 0.1, 1, 0.1));
    c->hide();
    rig.scheduler.advance(2);
    rig.scheduler.settle();
    // The one capture is from opening; hiding dropped the rescan that was waiting.
    EXPECT_EQ(rig.capture.captures, 1);

    rig.settings.setLiveUpdate(false);
    // Watchers of the earlier session remain in the list, so its size is compared rather than
    // expected to be zero.
    std::size_t made = rig.watchers.made.size();
    open();
    EXPECT_EQ(rig.watchers.made.size(), made);
}

}  // namespace
}  // namespace zendrik::testing
