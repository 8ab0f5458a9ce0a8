/*
 * Checks how windows are chosen and read in two inventories: those covered by others on this
 * desktop, and those off screen. A test fills a fake window list and fake text source, starts an
 * inventory and lets a fake scheduler run the queued work, which makes the order of readings and
 * the passing of time repeatable. Choices show in the returned readings and in the debug lines;
 * work done or saved shows in the fakes' records of pictures, recognitions and accessibility
 * reads. Readings are kept between calls, so a test that needs a new one moves the clock or takes
 * a new window id. The last test runs both inventories on real threads instead.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <mutex>
#include <optional>

#include "fakes/fake_scheduler.h"
#include "fakes/otherwindows/fake_windows.h"
#include "otherwindows/other_windows.h"

namespace zendrik {
namespace {

using fakes::FakeScheduler;
using fakes::FakeWindowList;
using fakes::FakeWindowText;
using Readings = OtherWindows::Readings;

// The title is derived from the id, so a test can tell from a recorded accessibility read which
// window was asked for.
ListedWindow win(std::uint32_t id, std::int64_t pid, Rect bounds, std::string app = "App") {
    ListedWindow w;
    w.windowID = id;
    w.pid = pid;
    w.appName = std::move(app);
    w.title = "Window " + std::to_string(id);
    w.bounds = bounds;
    w.frame = bounds;
    return w;
}

ListedWindow away(std::uint32_t id, std::int64_t pid, std::string app = "App") {
    ListedWindow w = win(id, pid, Rect{0, 0, 800, 600}, std::move(app));
    w.onScreen = false;
    return w;
}

// The boxes are compared with a tolerance because turning them from bottom-left to top-left origin
// subtracts fractions such as 1 - 0.5 - 0.1, which need not be exact in floating point.
void expectNear(const Rect& got, const Rect& want) {
    EXPECT_NEAR(got.x, want.x, 1e-9);
    EXPECT_NEAR(got.y, want.y, 1e-9);
    EXPECT_NEAR(got.width, want.width, 1e-9);
    EXPECT_NEAR(got.height, want.height, 1e-9);
}

// The number makes each line distinct, so that the number of lines in a reading can be compared
// with n.
std::vector<std::string> numbered(const std::string& stem, int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back(stem + " " + std::to_string(i));
    return out;
}

// The scheduler and both fakes are declared before the inventory, which is given their addresses
// and calls into the scheduler; they are therefore built before it and destroyed after it. Work
// posted by the inventory waits until a test runs the scheduler.
class Inventory : public ::testing::Test {
  protected:
    FakeScheduler scheduler;
    FakeWindowList list;
    FakeWindowText text;
    OtherWindows windows{&list, &text,
                         [this](std::function<void()> t) { scheduler.postBackground(std::move(t)); },
                         [this] { return scheduler.now(); }};

    Readings collect() {
        // The optional tells a callback that never came from one that came with no readings.
        // Settling before the return also matters because the callback writes to this local
        // variable.
        std::optional<Readings> got;
        windows.collect([&](Readings r) { got = std::move(r); });
        scheduler.settle();
        EXPECT_TRUE(got) << "the inventory never finished";
        return got ? *got : Readings{};
    }
    Readings collectCovered(double minCovered = OtherWindows::defaultMinCovered) {
        std::optional<Readings> got;
        windows.collectCovered(minCovered, [&](Readings r) { got = std::move(r); });
        scheduler.settle();
        EXPECT_TRUE(got) << "the inventory never finished";
        return got ? *got : Readings{};
    }
    static std::vector<std::uint32_t> ids(const Readings& r) {
        std::vector<std::uint32_t> out;
        for (const auto& w : r) out.push_back(w->windowID);
        return out;
    }
    // A window whose picture reads as `lines` lines.
    void readable(const ListedWindow& w, int lines = 12) {
        // The value is the picture's scale in pixels per point; a window without an entry has no
        // picture. The default of twelve lines is just enough to keep accessibility from being
        // asked as well. Lines are appended, so a second call for the same window repeats them.
        list.pictured[w.windowID] = 1;
        for (int i = 0; i < lines; ++i)
            text.recognised[w.windowID].push_back(
                {"line " + std::to_string(i) + " of " + std::to_string(w.windowID),
                 Rect{0.1, 0.9 - 0.05 * i, 0.5, 0.04}});
    }
};

// ---- The covered test

TEST_F(Inventory, SmallestTakenSizeIsTwoHundredByOneHundredTwenty) {
    // Both windows lie wholly under the front one, so only size separates them. Half a point too
    // narrow keeps the third from being a candidate at all, and it gets no debug line either.
    list.list = {win(1, 2, {0, 0, 1000, 1000}, "Front"), win(2, 3, {10, 10, 200, 120}, "Exact"),
                 win(3, 4, {10, 10, 199.5, 300}, "Narrow")};
    readable(list.list[1]);
    readable(list.list[2]);
    EXPECT_EQ(ids(collectCovered()), std::vector<std::uint32_t>{2});
    EXPECT_EQ(windows.coveredDebug(),
              (std::vector<std::string>{"Front #1: not covered", "Exact #2: 100% covered",
                                        "wanted 1, found in the window list 1"}));
}

TEST_F(Inventory, SeventySevenOfTheGridPointsCoverAtTheDefaultFraction) {
    // Grid points of the candidate lie at 50, 150, ... 1550: the first window in front hides four
    // columns (64 points), the second the fifth column down to its height.
    struct Case {
        // The grid has 16 by 16 points, 256 in all. At height 1300 the strip hides 13 points of
        // its column, 64 + 13 = 77 or 30.08%; at 1200 it hides 12, 76 or 29.69%, which is printed
        // as 29 because the percentage is cut, not rounded.
        double height;
        const char* line;
        bool covered;
    } cases[] = {{1300, "Back #3: 30% covered", true}, {1200, "Back #3: 29% covered", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The strip is only 100 wide, too small to be a candidate, yet it still covers what is
        // behind it. That is why the debug has lines for Left and Back only, plus the closing
        // count when something was covered.
        list.list = {win(1, 2, {0, 0, 400, 1600}, "Left"), win(2, 2, {400, 0, 100, c.height}, "Strip"),
                     win(3, 3, {0, 0, 1600, 1600}, "Back")};
        readable(list.list[2]);
        Readings r = collectCovered();
        EXPECT_EQ(r.size(), c.covered ? 1u : 0u);
        std::vector<std::string> debug = windows.coveredDebug();
        ASSERT_GE(debug.size(), 2u);
        EXPECT_EQ(debug[0], "Left #1: not covered");
        EXPECT_EQ(debug[1], c.line);
        EXPECT_EQ(debug.size(), c.covered ? 3u : 2u);
    }
}

TEST_F(Inventory, WindowsOfThisProcessNeitherCoverNorCount) {
    // The bar and a full-screen overlay of our own in front of an editor.
    list.list = {win(1, list.own, {400, 10, 540, 52}), win(2, list.own, {0, 0, 1920, 1080}),
                 win(3, 7, {100, 100, 800, 600}, "Editor")};
    readable(list.list[2]);
    EXPECT_TRUE(collectCovered().empty());
    EXPECT_EQ(windows.coveredDebug(), std::vector<std::string>{"Editor #3: not covered"});
    EXPECT_TRUE(text.recognitions.empty());
}

TEST_F(Inventory, AlphaAtTheFloorIsIgnoredAndJustAboveItCounts) {
    for (double alpha : {0.05, 0.06}) {
        SCOPED_TRACE(alpha);
        // At 0.05 the ghost neither hides the window behind it nor appears in the debug lines; at
        // 0.06 it does both.
        ListedWindow ghost = win(1, 2, {0, 0, 1000, 1000}, "Ghost");
        ghost.alpha = alpha;
        list.list = {ghost, win(2, 3, {100, 100, 400, 300}, "Behind")};
        readable(list.list[1]);
        Readings r = collectCovered();
        if (alpha <= 0.05) {
            EXPECT_TRUE(r.empty());
            EXPECT_EQ(windows.coveredDebug(), std::vector<std::string>{"Behind #2: not covered"});
        } else {
            EXPECT_EQ(ids(r), std::vector<std::uint32_t>{2});
            EXPECT_EQ(windows.coveredDebug(),
                      (std::vector<std::string>{"Ghost #1: not covered", "Behind #2: 100% covered",
                                                "wanted 1, found in the window list 1"}));
        }
    }
}

TEST_F(Inventory, LayersAboveZeroCoverAndLayersBelowDoNot) {
    for (int layer : {20, -1}) {
        SCOPED_TRACE(layer);
        // Covering and being a candidate are separate questions: a panel above layer zero hides
        // what is behind it but is not itself read.
        ListedWindow panel = win(1, 2, {0, 0, 1000, 1000}, "Panel");
        panel.layer = layer;
        list.list = {panel, win(2, 3, {100, 100, 400, 300}, "Behind")};
        readable(list.list[1]);
        Readings r = collectCovered();
        EXPECT_EQ(r.size(), layer > 0 ? 1u : 0u);
        // Neither is a candidate itself.
        EXPECT_EQ(windows.coveredDebug().front(),
                  layer > 0 ? "Behind #2: 100% covered" : "Behind #2: not covered");
    }
}

TEST_F(Inventory, NothingCoveredGivesNoWantedLineAndReadsNothing) {
    list.list = {win(1, 2, {0, 0, 500, 500}, "Left"), win(2, 3, {600, 0, 500, 500}, "Right")};
    readable(list.list[0]);
    readable(list.list[1]);
    EXPECT_TRUE(collectCovered().empty());
    EXPECT_EQ(windows.coveredDebug(),
              (std::vector<std::string>{"Left #1: not covered", "Right #2: not covered"}));
    // One listing is enough here, because the list is fetched a second time only when there are
    // covered windows to look up in it.
    EXPECT_EQ(list.listings, 1);
    EXPECT_TRUE(list.pictures.empty());
}

TEST_F(Inventory, OnlyTwentyCoveredWindowsAreRead) {
    list.list = {win(1, 2, {0, 0, 3000, 3000}, "Front")};
    // Ids 10 to 34 make 25 covered windows, and the first twenty in list order, 10 to 29, are
    // read. The ids are sorted before the check because readings arrive in the order they finish.
    for (std::uint32_t id = 10; id < 35; ++id) {
        list.list.push_back(win(id, 3, {10, 10, 400, 300}));
        readable(list.list.back());
    }
    Readings r = collectCovered();
    ASSERT_EQ(r.size(), 20u);
    std::vector<std::uint32_t> got = ids(r);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got.front(), 10u);
    EXPECT_EQ(got.back(), 29u);
    EXPECT_EQ(windows.coveredDebug().back(), "wanted 25, found in the window list 20");
}

TEST_F(Inventory, ACoveredWindowThatClosedBeforeItsReadingIsLeftOut) {
    // The second listing, taken after the covered test, no longer has window 2.
    struct Closing final : WindowListPort {
        FakeWindowList& base;
        std::vector<ListedWindow> after;
        int calls = 0;
        Closing(FakeWindowList& b, std::vector<ListedWindow> a) : base(b), after(std::move(a)) {}
        // The first call passes on the real fake's list, and later calls return the shortened one.
        // The covered test therefore still sees window 2, while the lookup before reading does
        // not.
        std::optional<std::vector<ListedWindow>> windows() override {
            return ++calls == 1 ? base.windows() : std::optional(after);
        }
        std::optional<WindowPicture> picture(std::uint32_t id) override { return base.picture(id); }
        std::int64_t ownProcessID() const override { return base.ownProcessID(); }
        bool activate(std::uint32_t id) override { return base.activate(id); }
    };
    list.list = {win(1, 2, {0, 0, 1000, 1000}, "Front"), win(2, 3, {10, 10, 400, 300}),
                 win(3, 3, {20, 20, 400, 300})};
    readable(list.list[1]);
    readable(list.list[2]);
    Closing closing(list, {list.list[0], list.list[2]});
    // The fixture's inventory was built on the plain fake list, so the port has to be replaced
    // before the inventory starts.
    windows.setPorts(&closing, &text);
    EXPECT_EQ(ids(collectCovered()), std::vector<std::uint32_t>{3});
    EXPECT_EQ(windows.coveredDebug().back(), "wanted 2, found in the window list 1");
}

// ---- Windows on other desktops

TEST_F(Inventory, OtherDesktopsTakeOnlyOrdinaryWindowsOfOtherApplicationsOffScreen) {
    // Each window but the last breaks one rule: it is on screen, belongs to this process, sits on
    // a raised layer, is one point too low, has no application name or has no valid process id.
    ListedWindow onScreen = win(1, 3, {0, 0, 800, 600});
    ListedWindow ours = away(2, list.own);
    ListedWindow panel = away(3, 3);
    panel.layer = 20;
    ListedWindow small = away(4, 3);
    small.bounds.height = 119;
    ListedWindow nameless = away(5, 3, "");
    ListedWindow unowned = away(6, -1);
    ListedWindow good = away(7, 3, "Files");
    list.list = {onScreen, ours, panel, small, nameless, unowned, good};
    // Every process is given text, so a window missing from the result was left out by the choice
    // and not for want of text. The single accessibility read shows that the others were not even
    // asked.
    for (const ListedWindow& w : list.list) text.accessible[w.pid] = {"some text"};
    Readings r = collect();
    EXPECT_EQ(ids(r), std::vector<std::uint32_t>{7});
    ASSERT_EQ(text.axReads.size(), 1u);
    EXPECT_EQ(std::get<1>(text.axReads[0]), "Window 7");
    EXPECT_EQ(r[0]->via, OffscreenWindow::Via::accessibility);
    EXPECT_EQ(r[0]->appName, "Files");
}

TEST_F(Inventory, OnlyTheFirstFortyWindowsOfOtherDesktopsAreConsidered) {
    // Each window has its own process, so the rule of one reading per application does not come
    // into play and only the limit of forty cuts the list.
    for (std::uint32_t id = 1; id <= 50; ++id) {
        list.list.push_back(away(id, 1000 + id));
        text.accessible[1000 + id] = {"text of " + std::to_string(id)};
    }
    Readings r = collect();
    ASSERT_EQ(r.size(), 40u);
    std::vector<std::uint32_t> got = ids(r);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got.front(), 1u);
    EXPECT_EQ(got.back(), 40u);
    EXPECT_EQ(text.axReads.size(), 40u);
}

TEST_F(Inventory, ThreeReadingsAtATime) {
    for (std::uint32_t id = 1; id <= 10; ++id) {
        list.list.push_back(away(id, 1000 + id));
        text.accessible[1000 + id] = {"text"};
    }
    std::optional<Readings> got;
    windows.collect([&](Readings r) { got = std::move(r); });
    // The callback form is used instead of the fixture's helper, which would run everything at
    // once. Running one task at a time lets the number in flight be sampled after each step.
    int most = 0;
    while (scheduler.runBackground(1) > 0) most = std::max(most, windows.readingsInFlight());
    EXPECT_EQ(most, 3);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->size(), 10u);
}

TEST_F(Inventory, WindowsOfOneApplicationAreReadOneAfterAnother) {
    // Three windows of one process, then one of another.
    list.list = {away(1, 11), away(2, 11), away(3, 11), away(4, 12)};
    text.accessible[11] = {"a"};
    text.accessible[12] = {"b"};
    std::optional<Readings> got;
    windows.collect([&](Readings r) { got = std::move(r); });
    scheduler.runBackground(1);  // the listing
    EXPECT_EQ(windows.readingsInFlight(), 2);
    int most = 0;
    while (scheduler.runBackground(1) > 0) most = std::max(most, windows.readingsInFlight());
    EXPECT_LE(most, 2);
    ASSERT_TRUE(got);
    EXPECT_EQ(ids(*got), (std::vector<std::uint32_t>{1, 4, 2, 3}));
}

TEST_F(Inventory, ReadingsEndWhenNobodyWaitsAnyMore) {
    for (std::uint32_t id = 1; id <= 10; ++id) {
        list.list.push_back(away(id, 1000 + id));
        text.accessible[1000 + id] = {"text"};
    }
    bool wanted = true;
    std::optional<Readings> got;
    // The second function is asked whether the result is still wanted. It stops new readings from
    // starting, but those under way finish and the callback still comes, with what was read.
    windows.collect([&](Readings r) { got = std::move(r); }, [&] { return wanted; });
    scheduler.runBackground(2);  // the listing, and the first reading, which starts the fourth
    wanted = false;
    scheduler.settle();
    ASSERT_TRUE(got);
    EXPECT_EQ(got->size(), 4u);  // the ones that had started
    EXPECT_EQ(text.axReads.size(), 4u);
}

TEST_F(Inventory, AFailingWindowListGivesEmptyInventories) {
    // The list holds a covered window and one off screen, so each inventory would have something
    // to return if the listing succeeded.
    list.list = {win(1, 2, {0, 0, 1000, 1000}), win(2, 3, {0, 0, 400, 300}), away(3, 4)};
    list.fails = true;
    EXPECT_TRUE(collect().empty());
    EXPECT_TRUE(collectCovered().empty());
    // With no ports at all the callback must still come, or a caller waiting for the end would
    // wait forever.
    OtherWindows unplugged(nullptr, nullptr,
                           [this](std::function<void()> t) { scheduler.postBackground(t); });
    std::optional<Readings> got;
    unplugged.collect([&](Readings r) { got = std::move(r); });
    scheduler.settle();
    ASSERT_TRUE(got);
    EXPECT_TRUE(got->empty());
}

// ---- Reuse

TEST_F(Inventory, ASecondSessionThirtySecondsLaterReusesOtherDesktopsButRereadsCoveredWindows) {
    // The two kinds age differently. After 9 s both are reused as they are; after 30 s the window
    // off screen is still reused, while the covered one is pictured again, though its text is kept
    // if the picture is the same; after 61 s the first is read again too.
    list.list = {win(1, 2, {0, 0, 1000, 1000}, "Front"), win(2, 3, {10, 10, 400, 300}, "Covered"),
                 away(3, 4, "Away")};
    readable(list.list[1]);
    text.accessible[4] = {"away text"};
    EXPECT_EQ(ids(collect()), std::vector<std::uint32_t>{3});
    EXPECT_EQ(ids(collectCovered()), std::vector<std::uint32_t>{2});
    ASSERT_EQ(text.axReads.size(), 1u);
    ASSERT_EQ(text.recognitions.size(), 1u);

    scheduler.advance(9);  // within both reuse ages
    Readings again = collect();
    Readings coveredAgain = collectCovered();
    EXPECT_EQ(text.axReads.size(), 1u);
    EXPECT_EQ(text.recognitions.size(), 1u);
    EXPECT_EQ(ids(coveredAgain), std::vector<std::uint32_t>{2});

    scheduler.advance(21);  // 30 s after the first
    // The fake's records grow through the whole test, so the count is noted here and only the
    // difference is checked.
    const std::size_t pictures = list.pictures.size();
    Readings third = collect();
    Readings coveredThird = collectCovered();
    // The text after << is printed only when the check fails, so it describes the failure and not
    // the expected behaviour.
    EXPECT_EQ(text.axReads.size(), 1u) << "the other desktop's window is read again";
    EXPECT_EQ(list.pictures.size(), pictures + 1) << "the covered window is not pictured again";
    EXPECT_EQ(text.recognitions.size(), 1u) << "its unchanged picture is recognised again";
    ASSERT_EQ(third.size(), 1u);
    EXPECT_EQ(third[0], again[0]);  // the same reading, by reference
    ASSERT_EQ(ids(coveredThird), std::vector<std::uint32_t>{2});
    // A kept text still goes into a new reading object: the pointers differ while the lines and
    // boxes are equal.
    EXPECT_NE(coveredThird[0], coveredAgain[0]) << "a fresh reading";
    EXPECT_EQ(coveredThird[0]->lines, coveredAgain[0]->lines);
    EXPECT_EQ(coveredThird[0]->lineBoxes, coveredAgain[0]->lineBoxes);

    scheduler.advance(31);  // 61 s after the first reading
    collect();
    EXPECT_EQ(text.axReads.size(), 2u);
}

TEST_F(Inventory, ACoveredWindowIsRecognisedAgainOnlyWhenItsPictureChanged) {
    list.list = {win(1, 2, {0, 0, 1000, 1000}, "Front"), win(2, 3, {10, 10, 400, 300}, "Covered"),
                 win(3, 4, {20, 20, 400, 300}, "Other")};
    readable(list.list[1]);
    readable(list.list[2]);
    collectCovered();
    ASSERT_EQ(text.recognitions.size(), 2u);

    // Past the reuse age, one window changed; then one resized (a picture of another size).
    scheduler.advance(OtherWindows::coveredReuseAge + 1);
    // The content value makes the fake's picture differ, and the added line makes the new
    // recognition visible as 13 lines instead of 12. Window 2 keeps its picture, so the
    // recognitions rise by one, from 2 to 3.
    list.content[3] = 7;
    text.recognised[3].push_back({"new line", Rect{0.1, 0.1, 0.5, 0.04}});
    Readings r = collectCovered();
    ASSERT_EQ(text.recognitions.size(), 3u);
    EXPECT_EQ(text.recognitions.back().id, 3u);
    ASSERT_EQ(r.size(), 2u);
    for (const auto& w : r) EXPECT_EQ(w->lines.size(), w->windowID == 3 ? 13u : 12u);

    // The clock has to pass the reuse age each time, since a younger reading is returned without a
    // new picture and a change would go unnoticed.
    scheduler.advance(OtherWindows::coveredReuseAge + 1);
    list.list[1].frame = list.list[1].bounds = Rect{10, 10, 400, 310};
    collectCovered();
    ASSERT_EQ(text.recognitions.size(), 4u);
    EXPECT_EQ(text.recognitions.back().id, 2u);

    // Nothing changed: nothing is recognised, however old the readings.
    scheduler.advance(OtherWindows::coveredReuseAge + 1);
    collectCovered();
    EXPECT_EQ(text.recognitions.size(), 4u);
}

TEST_F(Inventory, NoRecognisedTextIsAskedForAgainNextTime) {
    list.list = {win(1, 2, {0, 0, 1000, 1000}, "Front"), win(2, 3, {10, 10, 400, 300}, "Covered")};
    // The window can be pictured but has no recognised text. An unchanged picture spares the
    // recognition only if it gave text before, so the second inventory recognises it again and the
    // count becomes 2.
    list.pictured[2] = 1;
    collectCovered();
    scheduler.advance(OtherWindows::coveredReuseAge + 1);
    collectCovered();
    EXPECT_EQ(text.recognitions.size(), 2u);
}

TEST_F(Inventory, EachFreshCoveredReadingIsAnnouncedBeforeTheEnd) {
    list.list = {win(1, 2, {0, 0, 1000, 1000}, "Front")};
    // Windows 2 to 5 are read once here so that the later call has readings to reuse.
    for (std::uint32_t id = 2; id <= 5; ++id) {
        list.list.push_back(win(id, id + 10, {10, 10, 400, 300}));
        readable(list.list.back());
    }
    collectCovered();
    list.list.push_back(win(6, 16, {10, 10, 400, 300}));
    readable(list.list.back());
    list.list.push_back(win(7, 17, {10, 10, 400, 300}, "Blank"));  // no text: no reading
    list.pictured[7] = 1;
    scheduler.advance(1);  // the first five are reused
    std::vector<std::vector<std::uint32_t>> announced;
    std::optional<Readings> got;
    // The empty third argument leaves out the question whether the result is still wanted. The
    // last function receives everything gathered so far, not just the new reading: the one
    // announcement, for window 6, also carries the reused 2 to 5. The blank window 7 causes none.
    windows.collectCovered(
        OtherWindows::defaultMinCovered, [&](Readings r) { got = std::move(r); }, {},
        [&](Readings r) {
            EXPECT_FALSE(got) << "announced after the end";
            announced.push_back(ids(r));
        });
    scheduler.settle();
    ASSERT_TRUE(got);
    EXPECT_EQ(ids(*got), (std::vector<std::uint32_t>{2, 3, 4, 5, 6}));
    EXPECT_EQ(announced, (std::vector<std::vector<std::uint32_t>>{{2, 3, 4, 5, 6}}));
}

TEST_F(Inventory, ReusedReadingsComeFirstThenFreshOnesAsTheyFinish) {
    list.list = {away(1, 11), away(2, 12), away(3, 13)};
    for (std::int64_t pid : {11, 12, 13}) text.accessible[pid] = {"text"};
    collect();
    // The new window goes to the front of the list, so its last place in the result can only come
    // from being read fresh.
    list.list.insert(list.list.begin(), away(4, 14));
    text.accessible[14] = {"new"};
    scheduler.advance(1);
    EXPECT_EQ(ids(collect()), (std::vector<std::uint32_t>{1, 2, 3, 4}));
}

// ---- Reading one window

TEST_F(Inventory, AFreshPictureOfAListedWindowForThePreview) {
    list.list = {win(1, 2, {0, 0, 300, 200})};
    list.pictured[1] = 1;
    // The title differs from the listed "Window 1" and the picture is still found, so the capture
    // does not depend on it.
    OffscreenWindow reading(1, 2, "App", "", Rect{0, 0, 300, 200}, {"x"}, OffscreenWindow::Via::screen);
    ImagePtr picture = windows.capture(reading);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, 300);
    EXPECT_EQ(picture->height, 200);
    list.pictured.clear();  // minimised meanwhile
    EXPECT_FALSE(windows.capture(reading));
    list.list.clear();  // closed
    // The picture is put back so that the missing list entry alone accounts for the refusal.
    list.pictured[1] = 1;
    EXPECT_FALSE(windows.capture(reading));
}

TEST_F(Inventory, AccessibilityIsReadOnlyWhenRecognitionYieldsFewerThanTwelveLines) {
    // Eleven recognised lines are one too few, so accessibility is asked, but its text wins only
    // if it has more lines: 30 beats 11, while 11 against 11 keeps the recognised text and its
    // boxes. At twelve it is not asked, even though it would give 30.
    struct Case {
        int recognised;
        int accessible;
        OffscreenWindow::Via via;
        std::size_t lines;
        bool boxes;
        bool asked;
    } cases[] = {
        {11, 30, OffscreenWindow::Via::accessibility, 30, false, true},
        {11, 11, OffscreenWindow::Via::screen, 11, true, true},
        {12, 30, OffscreenWindow::Via::screen, 12, true, false},
        {0, 5, OffscreenWindow::Via::accessibility, 5, false, true},
    };
    std::uint32_t id = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.recognised);
        // A new window and process each time keep the reading of the previous case from being
        // reused.
        ++id;
        list.list = {win(1, 2, {0, 0, 1000, 1000}), win(id, 500 + id, {10, 10, 400, 300})};
        if (c.recognised) readable(list.list[1], c.recognised);
        text.accessible[500 + id] = numbered("ax", c.accessible);
        const std::size_t before = text.axReads.size();
        Readings r = collectCovered();
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0]->via, c.via);
        EXPECT_EQ(r[0]->lines.size(), c.lines);
        EXPECT_EQ(r[0]->lineBoxes.has_value(), c.boxes);
        EXPECT_EQ(text.axReads.size() - before, c.asked ? 1u : 0u);
    }
}

TEST_F(Inventory, AWindowWithNoTextGivesNoReading) {
    list.list = {away(1, 11)};
    EXPECT_TRUE(collect().empty());
    text.accessible[11] = {"now it has some"};
    // One second is well within the reuse age, so a remembered empty result would have shown up
    // here as no reading.
    scheduler.advance(1);
    EXPECT_EQ(collect().size(), 1u) << "nothing was cached for it";
}

TEST_F(Inventory, RecognisedLinesAreDedupedAndTheirBoxesAreFractionsOfTheWindow) {
    list.list = {win(1, 2, {0, 0, 1000, 1000}), win(2, 3, {10, 10, 400, 200})};
    list.pictured[2] = 1;
    // Recognised boxes count y from the bottom, readings from the top: 1 - 0.9 - 0.1 = 0 for the
    // first line and 1 - 0.5 - 0.1 = 0.4 for the second. The last one would end at 0.8 + 0.4 =
    // 1.2, so it is cut at 1 and keeps a width of 0.2.
    text.recognised[2] = {{"File Edit View", Rect{0, 0.9, 0.5, 0.1}},
                          {"body text", Rect{0.25, 0.5, 0.5, 0.1}},
                          {"File Edit View", Rect{0, 0.0, 0.5, 0.1}},
                          {"past the edge", Rect{0.8, 0.2, 0.4, 0.1}}};
    Readings r = collectCovered();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0]->lines, (std::vector<std::string>{"File Edit View", "body text", "past the edge"}));
    ASSERT_TRUE(r[0]->lineBoxes);
    const std::vector<Rect>& b = *r[0]->lineBoxes;
    expectNear(b[0], Rect{0, 0, 0.5, 0.1});  // the first occurrence's box, top-left origin
    expectNear(b[1], Rect{0.25, 0.4, 0.5, 0.1});
    EXPECT_EQ(b[2].maxX(), 1.0);  // clamped
    EXPECT_NEAR(b[2].width, 0.2, 1e-9);
    EXPECT_EQ(r[0]->frame, (Rect{10, 10, 400, 200}));
    EXPECT_EQ(text.recognitions.back().id, 2u);
    EXPECT_EQ(text.recognitions.back().rows, 1);
}

TEST_F(Inventory, ATallWindowIsRecognisedInBandsAndAHugeOneScaledIntoTheBuffer) {
    // Recognition is told the picture's own pixels per point: it enlarges small text and cuts the
    // picture into regions by that scale.
    struct Case {
        // Width and height are the picture's pixels after any scaling: 699 points at scale 2 give
        // 1398. The 6000-point window is reduced by 5000 / 6000 = 0.833, which also makes its
        // width 833. The rows go with the final pixel height: one at 699 and 1398, two at 1500,
        // seven at 5000.
        Rect bounds;
        double scale;
        int width, height, rows;
        double recognisedScale;
    } cases[] = {
        {{0, 0, 800, 1500}, 1, 800, 1500, 2, 1},
        {{0, 0, 800, 699}, 1, 800, 699, 1, 1},
        {{0, 0, 800, 699}, 2, 1600, 1398, 1, 2},
        {{0, 0, 1000, 6000}, 1, 833, 5000, 7, 0.833},  // scaled into the buffer's 5000 pixels
    };
    std::uint32_t id = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bounds.height);
        ++id;
        list.list = {win(1, 2, {0, 0, 9000, 9000}), win(id, 3, c.bounds)};
        list.pictured[id] = c.scale;
        text.recognised[id] = {{"x", Rect{0, 0, 1, 1}}};
        text.accessible.clear();
        collectCovered();
        ASSERT_FALSE(text.recognitions.empty());
        const auto& got = text.recognitions.back();
        EXPECT_EQ(got.rows, c.rows);
        EXPECT_EQ(got.width, c.width);
        EXPECT_EQ(got.height, c.height);
        EXPECT_NEAR(got.scale, c.recognisedScale, 0.001);
        if (c.bounds.height < 5000) {
            EXPECT_EQ(got.id, id);
        }
    }
}

}  // namespace
}  // namespace zendrik

namespace zendrik {
namespace {

// On the inventories' own threads, both at once, as the application runs them.
TEST(InventoryThreads, BothInventoriesOnTheirOwnPool) {
    // Both fakes are filled before the inventory exists and are not changed by the test
    // afterwards, since the inventory's threads read them while it works.
    FakeWindowList list;
    FakeWindowText text;
    list.list = {win(1, 2, {0, 0, 3000, 3000}, "Front")};
    // Twenty covered windows in four processes and twenty off screen in three make several windows
    // share a process, so readings have to wait for one another. Twenty is also the limit for
    // covered windows, so none is dropped.
    for (std::uint32_t id = 10; id < 30; ++id) {
        list.list.push_back(win(id, 300 + id % 4, {10, 10, 400, 300}));
        list.pictured[id] = 1;
        text.recognised[id] = {{"line of " + std::to_string(id), Rect{0, 0.5, 0.5, 0.1}}};
        list.list.push_back(away(id + 100, 200 + id % 3));
        text.accessible[200 + id % 3] = {"away text"};
    }
    OtherWindows windows(&list, &text);
    // This name hides the helper function away() from here on, so it has to come after the loop
    // that calls it.
    std::promise<Readings> away;
    windows.collect([&](Readings r) { away.set_value(std::move(r)); });
    // Each covered window's reading is announced as it comes, growing, and none after the end.
    std::mutex m;
    std::vector<std::size_t> announced;
    bool ended = false, lateAnnouncement = false;
    std::promise<Readings> covered;
    windows.collectCovered(
        OtherWindows::defaultMinCovered,
        [&](Readings r) {
            // The callbacks run on the inventory's threads, so the flag and the sizes are shared
            // with this one and are touched only under the lock.
            std::lock_guard guard(m);
            ended = true;
            covered.set_value(std::move(r));
        },
        {},
        [&](Readings r) {
            std::lock_guard guard(m);
            lateAnnouncement |= ended;
            announced.push_back(r.size());
        });
    // Waiting on the futures replaces settling the scheduler. A promise accepts one value, so a
    // second call of either final callback would throw.
    EXPECT_EQ(covered.get_future().get().size(), 20u);
    EXPECT_EQ(away.get_future().get().size(), 20u);
    EXPECT_EQ(windows.readingsInFlight(), 0);
    std::lock_guard guard(m);
    EXPECT_FALSE(lateAnnouncement);
    ASSERT_FALSE(announced.empty());
    // The sizes may repeat but must not shrink, because each announcement holds all the readings
    // gathered so far.
    EXPECT_TRUE(std::is_sorted(announced.begin(), announced.end()));
    EXPECT_LE(announced.back(), 20u);
}

}  // namespace
}  // namespace zendrik
