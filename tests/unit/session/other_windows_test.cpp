#include "fakes/otherwindows/fake_windows.h"
#include "session_fixture.h"

namespace zendrik::testing {
namespace {

// Every window is titled "Window N" after its id.
ListedWindow listed(std::uint32_t id, std::int64_t pid, Rect bounds, bool onScreen, std::string app) {
    return listedWindow(id, pid, std::move(app), bounds, "Window " + std::to_string(id), onScreen);
}

// A session whose controller also searches other windows, over scripted windows: a terminal in
// front, a covered editor whose picture reads "quokka sighting", and a window on another desktop
// whose accessibility text holds "walrus colony".
class OtherWindowsSession : public OtherWindowsSessionTest {
  protected:
    void SetUp() override {
        rig.displays.list = {display(0, 0, 1000, 1000)};
        rig.displays.pointer = {500, 500};
        rig.settings.setSearchOtherDesktops(true);
        rig.settings.setSearchCoveredWindows(true);
        list.list = {listed(1, 20, {0, 0, 1000, 1000}, true, "Terminal"),
                     listed(2, 21, {100, 100, 600, 400}, true, "Editor"),
                     listed(3, 22, {0, 0, 800, 600}, false, "Files")};
        list.pictured[2] = 1;
        text.recognised[2] = {{"quokka sighting", Rect{0.1, 0.8, 0.5, 0.05}},
                              {"ordinary text", Rect{0.1, 0.7, 0.5, 0.05}}};
        text.accessible[22] = {"walrus colony", "Walrus again"};
        SessionPorts ports = rig.ports();
        ports.otherWindows = &windows;
        c = std::make_unique<SearchController>(ports, rig.settings);
    }
};

TEST_F(OtherWindowsSession, InventoriesStartOnceTheVisibleScreensQuickResultIsIn) {
    rig.ocr.quick[0] = {lineAt("on screen", rig.displays.list[0], 0, 0.5)};
    int quickBeforeListing = -1;
    list.onList = [&] {
        if (quickBeforeListing < 0) quickBeforeListing = rig.ocr.quickCalls;
    };
    rig.capture.hold = true;
    open();
    EXPECT_EQ(list.listings, 0);
    rig.capture.release();
    rig.scheduler.settle();
    EXPECT_EQ(quickBeforeListing, 1);
    EXPECT_EQ(list.listings, 3);  // the other desktops once, the covered windows twice
    ASSERT_EQ(c->covered().size(), 1u);
    EXPECT_EQ(c->covered()[0]->windowID, 2u);
    ASSERT_EQ(c->offscreen().size(), 1u);
    EXPECT_EQ(c->offscreen()[0]->via, OffscreenWindow::Via::accessibility);
    EXPECT_EQ(c->offscreenSummary(), "Files | via accessibility | 2 lines");
}

TEST_F(OtherWindowsSession, PendingUntilBothInventoriesArrive) {
    rig.capture.hold = true;
    open();
    EXPECT_TRUE(c->otherWindowsPending());
    rig.capture.release();
    rig.scheduler.runMain();
    rig.scheduler.runBackground(2);  // the recognition passes
    rig.scheduler.runMain();         // the quick result starts the inventories
    EXPECT_TRUE(c->otherWindowsPending());
    rig.scheduler.settle();
    EXPECT_FALSE(c->otherWindowsPending());
    c->hide();
    EXPECT_FALSE(c->otherWindowsPending());
}

TEST_F(OtherWindowsSession, OpeningAndClosingTenTimesInARowReadsNothingExtra) {
    rig.capture.hold = true;
    for (int i = 0; i < 10; ++i) {
        c->activate();
        rig.scheduler.runMain();
        c->hide();
        rig.scheduler.runMain();
    }
    rig.capture.hold = false;
    while (!rig.capture.held.empty()) rig.capture.release();
    rig.scheduler.advance(3);  // past the fallback start
    rig.scheduler.settle();
    EXPECT_EQ(list.listings, 0);
    EXPECT_TRUE(text.axReads.empty());
    EXPECT_TRUE(text.recognitions.empty());
    // The eleventh session reads as usual.
    open();
    EXPECT_EQ(list.listings, 3);
    EXPECT_EQ(c->covered().size(), 1u);
}

TEST_F(OtherWindowsSession, InventoriesStartWithoutTheScreenWhenItNeverAnswers) {
    rig.capture.hold = true;
    open();
    EXPECT_EQ(list.listings, 0);
    rig.scheduler.advance(2.1);
    rig.scheduler.settle();
    EXPECT_EQ(list.listings, 3);
    EXPECT_EQ(c->covered().size(), 1u);
}

TEST_F(OtherWindowsSession, MatchesFollowEveryKeystroke) {
    open();
    type("quokka");
    ASSERT_EQ(c->coveredMatches().size(), 1u);
    EXPECT_EQ(c->coveredMatches()[0].snippet, "quokka sighting");
    EXPECT_TRUE(c->offscreenMatches().empty());
    type("quokkas");
    EXPECT_TRUE(c->coveredMatches().empty());
    type("walrus");
    ASSERT_EQ(c->offscreenMatches().size(), 1u);
    EXPECT_EQ(c->offscreenMatches()[0].count, 2);
    type("   ");
    EXPECT_TRUE(c->offscreenMatches().empty());
    // The match options apply as soon as they change.
    type("Walrus");
    rig.settings.setCaseSensitive(true);
    rig.scheduler.settle();
    ASSERT_EQ(c->offscreenMatches().size(), 1u);
    EXPECT_EQ(c->offscreenMatches()[0].count, 1);
}

TEST_F(OtherWindowsSession, CoveredLinesAlsoOnScreenDoNotCount) {
    rig.ocr.quick[0] = {lineAt("Quokka Sighting ", rig.displays.list[0], 0, 0.5)};
    text.accessible[22] = {"quokka sighting"};
    open();
    type("quokka");
    EXPECT_TRUE(c->coveredMatches().empty());
    // Lines of other desktops count whatever the screen shows.
    EXPECT_EQ(c->offscreenMatches().size(), 1u);
}

TEST_F(OtherWindowsSession, ResultsOfAClosedSessionAreDroppedAndOtherDesktopsStayUntilTheNextInventory) {
    open();
    type("walrus");
    ASSERT_EQ(c->offscreen().size(), 1u);
    ASSERT_EQ(c->covered().size(), 1u);
    c->hide();
    rig.scheduler.advance(61);  // nothing is reused now

    // The next session: covered results go at once, other desktops stay until their inventory.
    text.accessible[22] = {"walrus renamed"};
    rig.capture.hold = true;
    c->activate();
    rig.scheduler.runMain();
    EXPECT_TRUE(c->covered().empty());
    EXPECT_TRUE(c->coveredMatches().empty());
    ASSERT_EQ(c->offscreen().size(), 1u);
    EXPECT_EQ(c->offscreen()[0]->lines[0], "walrus colony");

    // Closed before its inventories finish: they are dropped.
    rig.capture.release();
    rig.scheduler.runMain();
    rig.scheduler.runBackground(2);  // the recognition passes
    rig.scheduler.runMain();         // the quick result starts the inventories
    c->hide();
    rig.scheduler.settle();
    ASSERT_EQ(c->offscreen().size(), 1u);
    EXPECT_EQ(c->offscreen()[0]->lines[0], "walrus colony");
    EXPECT_TRUE(c->covered().empty());
}

TEST_F(OtherWindowsSession, AClosedSessionStartsNoFurtherReadings) {
    for (std::uint32_t id = 10; id < 20; ++id) {
        list.list.push_back(listed(id, 100 + id, {0, 0, 800, 600}, false, "App"));
        text.accessible[100 + id] = {"text"};
    }
    rig.settings.setSearchCoveredWindows(false);
    rig.capture.hold = true;
    open();
    rig.capture.release();
    rig.scheduler.runMain();
    rig.scheduler.runBackground(2);  // the recognition passes
    rig.scheduler.runMain();         // the inventory starts
    rig.scheduler.runBackground(1);  // its listing: three readings start
    c->hide();
    rig.scheduler.settle();
    EXPECT_EQ(text.axReads.size(), 3u);
}

TEST_F(OtherWindowsSession, SettingsChooseWhatIsSearched) {
    struct Case {
        bool desktops, covered;
        int listings;
    } cases[] = {{false, false, 0}, {true, false, 1}, {false, true, 2}};
    rig.settings.setShowLoupe(false);  // the preview of a covered window lists the windows too
    for (const Case& k : cases) {
        SCOPED_TRACE(k.listings);
        rig.settings.setSearchOtherDesktops(k.desktops);
        rig.settings.setSearchCoveredWindows(k.covered);
        list.listings = 0;
        rig.scheduler.advance(61);
        open();
        type("a");
        EXPECT_EQ(list.listings, k.listings);
        c->hide();
        rig.scheduler.settle();
    }
    // Switched off during a session: its matches go with the next keystroke.
    rig.settings.setSearchOtherDesktops(true);
    open();
    type("walrus");
    ASSERT_EQ(c->offscreenMatches().size(), 1u);
    rig.settings.setSearchOtherDesktops(false);
    type("walrus ");
    EXPECT_TRUE(c->offscreenMatches().empty());
}

TEST_F(OtherWindowsSession, ALaterSessionRecognisesOnlyTheCoveredWindowsThatChanged) {
    open();
    c->hide();
    rig.scheduler.settle();
    ASSERT_EQ(text.recognitions.size(), 1u);
    // Long past the reuse age the editor is pictured again and its text found known.
    rig.scheduler.advance(OtherWindows::coveredReuseAge + 60);
    const std::size_t pictures = list.pictures.size();
    open();
    EXPECT_GT(list.pictures.size(), pictures);
    EXPECT_EQ(text.recognitions.size(), 1u);
    c->hide();
    rig.scheduler.settle();
    // Then it shows something new.
    list.content[2] = 1;
    text.recognised[2].push_back({"platypus burrow", Rect{0.1, 0.6, 0.5, 0.05}});
    rig.scheduler.advance(OtherWindows::coveredReuseAge + 60);
    open();
    type("platypus");
    EXPECT_EQ(text.recognitions.size(), 2u);
    ASSERT_EQ(c->coveredMatches().size(), 1u);
    EXPECT_EQ(c->coveredMatches()[0].snippet, "platypus burrow");
}

TEST_F(OtherWindowsSession, ACoveredWindowsMatchIsListedAsSoonAsItIsRead) {
    list.list.push_back(listed(4, 23, {200, 200, 500, 300}, true, "Notes"));
    list.pictured[4] = 1;
    text.recognised[4] = {{"quokka notes", Rect{0.1, 0.8, 0.5, 0.05}}};
    rig.capture.hold = true;
    open();
    rig.bar.field = "quokka";
    c->textDidChange();
    rig.capture.release();
    bool listedWhilePending = false;
    for (int step = 0; step < 100 && c->otherWindowsPending(); ++step) {
        rig.scheduler.runBackground(1);
        rig.scheduler.runMain();
        listedWhilePending |= c->coveredMatches().size() == 1 && c->otherWindowsPending();
    }
    rig.scheduler.settle();
    EXPECT_TRUE(listedWhilePending);
    EXPECT_EQ(c->coveredMatches().size(), 2u);
    EXPECT_FALSE(c->otherWindowsPending());
}

TEST_F(OtherWindowsSession, WithoutThePortNothingIsSearched) {
    makeController();  // the rig's ports: no other windows
    open();
    type("walrus");
    EXPECT_EQ(list.listings, 0);
    EXPECT_TRUE(c->offscreenMatches().empty());
}

}  // namespace
}  // namespace zendrik::testing
