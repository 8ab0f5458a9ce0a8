#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/loop_scheduler.h"
#include "base/thread_pool.h"
#include "fakes/fake_scheduler.h"

namespace zendrik {
namespace {

TEST(FakeScheduler, TimersFireInTimeOrderAndCancelledOnesNever) {
    fakes::FakeScheduler s;
    std::vector<int> order;
    s.postMainAfter(Scheduler::Seconds(0.3), [&] { order.push_back(3); });
    s.postMainAfter(Scheduler::Seconds(0.1), [&] { order.push_back(1); });
    auto cancelled = s.postMainAfter(Scheduler::Seconds(0.2), [&] { order.push_back(2); });
    s.postMain([&] { order.push_back(0); });
    cancelled->cancel();
    s.advance(0.15);
    EXPECT_EQ(order, (std::vector<int>{0, 1}));
    s.advance(1);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 3}));
    EXPECT_EQ(s.pendingTimers(), 0u);
}

TEST(FakeScheduler, TimerPostedByATimerSeesTheVirtualTimeOfItsParent) {
    fakes::FakeScheduler s;
    double start = s.now();
    std::vector<double> at;
    s.postMainAfter(Scheduler::Seconds(0.5), [&] {
        at.push_back(s.now() - start);
        s.postMainAfter(Scheduler::Seconds(0.5), [&] { at.push_back(s.now() - start); });
    });
    s.advance(2);
    ASSERT_EQ(at.size(), 2u);
    EXPECT_DOUBLE_EQ(at[0], 0.5);
    EXPECT_DOUBLE_EQ(at[1], 1.0);
}

TEST(FakeScheduler, BackgroundWorkRunsOffTheMainQueueAndReportsBack) {
    fakes::FakeScheduler s;
    bool wasMain = true;
    int result = 0;
    s.postBackground([&] {
        wasMain = s.isMainThread();
        s.postMain([&] { result = 42; });
    });
    EXPECT_EQ(s.pendingBackground(), 1u);
    s.settle();
    EXPECT_FALSE(wasMain);
    EXPECT_EQ(result, 42);
}

TEST(ThreadPool, RunsEveryTaskOnItsWorkers) {
    ThreadPool pool("test.pool", 3);
    std::atomic<int> ran{0};
    std::atomic<bool> offPool{false};
    for (int i = 0; i < 100; ++i)
        pool.post([&] {
            if (!pool.isWorkerThread()) offPool = true;
            ++ran;
        });
    pool.waitIdle();
    EXPECT_EQ(ran.load(), 100);
    EXPECT_FALSE(offPool.load());
    EXPECT_FALSE(pool.isWorkerThread());
}

TEST(LoopScheduler, RunsMainTasksInOrderAndBackgroundResultsComeBack) {
    LoopScheduler s(2);
    std::vector<int> order;
    std::atomic<bool> backgroundOnMain{true};
    s.postMainAfter(Scheduler::Seconds(0.02), [&] { order.push_back(2); });
    auto cancelled = s.postMainAfter(Scheduler::Seconds(0.01), [&] { order.push_back(99); });
    cancelled->cancel();
    s.postMain([&] { order.push_back(1); });
    s.postBackground([&] {
        backgroundOnMain = s.isMainThread();
        s.postMainAfter(Scheduler::Seconds(0.05), [&] {
            order.push_back(3);
            s.quit();
        });
    });
    s.run();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(backgroundOnMain.load());
}

}  // namespace
}  // namespace zendrik
