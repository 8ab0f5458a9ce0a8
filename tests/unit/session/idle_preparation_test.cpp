// Preparation while the bar is closed, on fakes with virtual time: what it reads, when, and within
// which CPU budget.
#include "session/idle_preparation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "fakes/session/session_fakes.h"

namespace zendrik::testing {
namespace {

using fakes::SessionRig;

class IdlePreparationTest : public ::testing::Test {
  protected:
    IdlePreparationTest() {
        rig.displays.list = {Display{Rect(0, 0, 1000, 800), Rect(0, 0, 1000, 770), 1, 1},
                             Display{Rect(1000, 0, 1000, 800), Rect(1000, 0, 1000, 770), 1, 2}};
        rig.ocr.clock = &rig.scheduler;
    }
    void make() {
        idle = std::make_unique<IdlePreparation>(
            IdlePreparation::Ports{rig.scheduler, rig.displays, rig.capture, rig.watchers, rig.ocr},
            rig.settings, options);
    }
    // Lets virtual time pass in small steps, running every queue as it goes; `each` runs at every
    // step (a clock that ticks, a terminal that scrolls).
    void pass(double seconds, const std::function<void(double t)>& each = {}) {
        const double end = rig.scheduler.now() + seconds;
        while (rig.scheduler.now() < end - 1e-9) {
            rig.scheduler.advance(0.05);
            rig.scheduler.settle();
            const int captures = rig.capture.captures;
            if (captures > seenCaptures) {
                for (int i = seenCaptures; i < captures; ++i) captureTimes.push_back(rig.scheduler.now());
                seenCaptures = captures;
            }
            if (each) each(rig.scheduler.now());
        }
    }
    void change(int screen) {
        for (auto& w : rig.watchers.made)
            if (w->screen.index == screen && w->started && !w->stopped)
                w->onChange(screen, Rect(0, 0.1, 0.5, 0.1));
    }
    int liveWatchers() const {
        return static_cast<int>(std::count_if(rig.watchers.made.begin(), rig.watchers.made.end(),
                                              [](const auto& w) { return w->started && !w->stopped; }));
    }
    // The most CPU time spent in any window of `window` seconds: parts and captures, as the
    // recognizer reported and the capture counted them.
    double worstWindow(double window) const {
        std::vector<std::pair<double, double>> all = rig.ocr.spends;
        for (double t : captureTimes) all.emplace_back(t, options.captureCost);
        std::sort(all.begin(), all.end());
        double worst = 0;
        for (std::size_t i = 0; i < all.size(); ++i) {
            double sum = 0;
            for (std::size_t j = i; j < all.size() && all[j].first < all[i].first + window; ++j)
                sum += all[j].second;
            worst = std::max(worst, sum);
        }
        return worst;
    }

    SessionRig rig;
    IdlePreparation::Options options;
    std::unique_ptr<IdlePreparation> idle;
    std::vector<double> captureTimes;
    int seenCaptures = 0;
};

TEST_F(IdlePreparationTest, EveryDisplayIsReadOnceAndAStaticScreenCostsNothingAfterwards) {
    rig.ocr.unknown[0] = {0.05, 0.05};
    rig.ocr.unknown[1] = {0.05};
    make();
    idle->start();
    EXPECT_EQ(liveWatchers(), 2);
    pass(options.startDelay - 0.1);
    EXPECT_EQ(rig.capture.captures, 0) << "nothing is read right at the start";
    pass(1);
    EXPECT_EQ(rig.ocr.partsRead, 3);
    EXPECT_EQ(rig.capture.captures, 2);
    EXPECT_TRUE(idle->isIdle());
    // The pointer (10, 10) is on the first display, not on the second, read last.
    EXPECT_FALSE(rig.ocr.preparePointer.has_value());

    // Ten minutes without a change: no capture, no reading; the recognizer lets go of its engine
    // once, a while after the last reading.
    pass(600);
    EXPECT_EQ(rig.capture.captures, 2);
    EXPECT_EQ(rig.ocr.prepareCalls, 2);
    EXPECT_EQ(rig.ocr.endPreparations, 1);
}

TEST_F(IdlePreparationTest, AClockTickingEverySecondStaysWithinTheBudgetAndTheRestIsStillRead) {
    // A dense display that takes 3 CPU seconds to read (more than two minutes' budget), and a clock
    // on the other one whose digits are new every second.
    rig.ocr.unknown[0] = std::deque<double>(10, 0.3);
    make();
    idle->start();
    double nextTick = rig.scheduler.now() + 1;
    pass(600, [&](double t) {
        if (t < nextTick) return;
        nextTick += 1;
        rig.ocr.unknown[1] = {0.04};  // the clock's region, new again
        change(1);
    });
    const double limit = options.share * options.window;
    EXPECT_LE(worstWindow(options.window), limit + 1e-9);
    // The budget is used, not wasted: the dense display is read in full and the clock again and
    // again.
    EXPECT_TRUE(rig.ocr.unknown[0].empty()) << rig.ocr.unknown[0].size() << " parts left";
    EXPECT_GT(rig.ocr.preparedScreens[1], 30);
    EXPECT_GT(worstWindow(options.window), 0.5 * limit);
}

TEST_F(IdlePreparationTest, AScrollingTerminalIsReadOnceItStops) {
    make();
    idle->start();
    pass(5);
    const int before = rig.ocr.prepareCalls;
    // A frame changes every quarter second for ten seconds: never quiet, never read.
    double next = rig.scheduler.now();
    pass(10, [&](double t) {
        if (t < next) return;
        next += 0.25;
        rig.ocr.unknown[0] = {0.05};
        change(0);
    });
    EXPECT_EQ(rig.ocr.prepareCalls, before);
    pass(1);
    EXPECT_EQ(rig.ocr.prepareCalls, before + 1);
    EXPECT_TRUE(rig.ocr.unknown[0].empty());
}

TEST_F(IdlePreparationTest, OpeningTheBarStopsTheReadingBetweenTwoPartsAndTheSearchTakesOver) {
    rig.ocr.unknown[0] = std::deque<double>(5, 0.05);
    make();
    idle->start();
    // The bar opens while the second part is being read.
    int asked = 0;
    rig.ocr.beforePart = [&](int) {
        if (++asked == 3) idle->sessionChanged(true);
    };
    pass(3);
    EXPECT_EQ(rig.ocr.partsRead, 2);
    EXPECT_EQ(liveWatchers(), 0) << "the open search watches the screen itself";
    EXPECT_TRUE(idle->isIdle());

    // While the bar is open nothing is read, whatever the time.
    const int captures = rig.capture.captures;
    pass(120);
    EXPECT_EQ(rig.capture.captures, captures);

    // Closed again: watched again, and each display looked at once, for what changed before the
    // watchers' first frame (here: the rest of the first display).
    rig.ocr.beforePart = {};
    idle->sessionChanged(false);
    EXPECT_EQ(liveWatchers(), 2);
    pass(2);
    EXPECT_EQ(rig.capture.captures, captures + 2);
    EXPECT_EQ(rig.ocr.partsRead, 5);
}

TEST_F(IdlePreparationTest, TheSettingTurnsItOffAndOn) {
    rig.settings.setPrepareSearches(false);
    rig.ocr.unknown[0] = {0.05};
    make();
    idle->start();
    pass(10);
    EXPECT_EQ(liveWatchers(), 0);
    EXPECT_EQ(rig.capture.captures, 0);

    rig.settings.setPrepareSearches(true);
    pass(3);
    EXPECT_EQ(liveWatchers(), 2);
    EXPECT_EQ(rig.ocr.partsRead, 1);

    // Off: the watchers stop, the engine of the idle queue goes at once, changes are ignored.
    rig.settings.setPrepareSearches(false);
    pass(1);
    EXPECT_EQ(liveWatchers(), 0);
    EXPECT_EQ(rig.ocr.endPreparations, 1);
    const int captures = rig.capture.captures;
    pass(60);
    EXPECT_EQ(rig.capture.captures, captures);
}

TEST(CpuBudget, AllowsWhatFitsInTheSlidingWindowAndSaysWhenMoreWill) {
    CpuBudget budget(0.02, 60);  // 1.2 CPU seconds a minute
    EXPECT_DOUBLE_EQ(budget.limit(), 1.2);
    budget.spend(10, 0.5);
    budget.spend(20, 0.5);
    EXPECT_TRUE(budget.allows(21, 0.2));
    EXPECT_FALSE(budget.allows(21, 0.3));
    // The first spend leaves the window at 70, the second at 80.
    EXPECT_DOUBLE_EQ(budget.whenAllows(21, 0.3), 70);
    EXPECT_DOUBLE_EQ(budget.whenAllows(21, 1.0), 80);
    EXPECT_DOUBLE_EQ(budget.spent(70), 0.5);
    EXPECT_TRUE(budget.allows(70, 0.7));
}

}  // namespace
}  // namespace zendrik::testing
