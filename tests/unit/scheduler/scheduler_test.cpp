/*
 * Checks ThreadPool, the LoopScheduler with its real threads, and the FakeScheduler, whose virtual
 * clock moves only when a test advances it. Tasks on real threads share their results through
 * atomics or a mutex, and the tests wait for them before reading. The fake needs no waiting:
 * advance() fires the timers that fall due and settle() runs queued work.
 */
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "base/loop_scheduler.h"
#include "base/thread_pool.h"
#include "fakes/fake_scheduler.h"

namespace zendrik {
namespace {

// Pools are sized by the cores the process may use, as `taskset -c 0` leaves it, whatever the
// machine has. Affinity is per thread: the check runs on a thread of its own.
TEST(ThreadPool, SizedByTheCoresTheProcessMayUse) {
    // Written by the helper thread and read only after join(), so no lock is needed.
    unsigned cores = 0, size = 0, poolSize = 0;
    std::thread([&] {
        cpu_set_t one;
        CPU_ZERO(&one);
        // The core the thread runs on now is one it may use; a fixed number such as 0 might not
        // be.
        CPU_SET(sched_getcpu(), &one);
        // A failed ASSERT leaves only the lambda. The three values then stay 0 and the checks
        // after join() fail too.
        ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
        cores = ThreadPool::usableCores();
        size = ThreadPool::defaultSize();
        poolSize = ThreadPool("sized", 0).size();
    }).join();
    EXPECT_EQ(cores, 1u);
    // A single core still gives two threads, and a pool asked for size 0 takes the default size.
    EXPECT_EQ(size, 2u);
    EXPECT_EQ(poolSize, 2u);
}

// Serial queues run their tasks one at a time in order, each queue on a thread of its own, and a
// queue that hangs holds up neither the pool nor another queue.
TEST(LoopScheduler, SerialQueuesAreIndependentOfThePoolAndOfEachOther) {
    LoopScheduler s(1);
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::atomic<int> done{0};
    std::vector<int> order;
    std::set<std::thread::id> threads;
    // Hangs the browser queue until `release` is set, which happens after the checks: the other
    // four tasks have to finish while it waits.
    s.postSerial(Queues::browser, [&] {
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return release; });
    });
    for (int i = 0; i < 3; ++i)
        s.postSerial(Queues::capture, [&, i] {
            std::lock_guard lock(m);
            order.push_back(i);
            threads.insert(std::this_thread::get_id());
            ++done;
        });
    // The pool has one thread, so this task would be stuck if the hanging one had been given to
    // the pool.
    s.postBackground([&] { ++done; });
    // The deadline turns a blocked queue into a failed count instead of an endless loop.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (done < 4 && std::chrono::steady_clock::now() < end) std::this_thread::yield();
    EXPECT_EQ(done.load(), 4);
    {
        std::lock_guard lock(m);
        EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
        EXPECT_EQ(threads.size(), 1u);
        release = true;
    }
    cv.notify_all();
}

TEST(FakeScheduler, TimersFireInTimeOrderAndCancelledOnesNever) {
    fakes::FakeScheduler s;
    std::vector<int> order;
    s.postMainAfter(Scheduler::Seconds(0.3), [&] { order.push_back(3); });
    s.postMainAfter(Scheduler::Seconds(0.1), [&] { order.push_back(1); });
    auto cancelled = s.postMainAfter(Scheduler::Seconds(0.2), [&] { order.push_back(2); });
    s.postMain([&] { order.push_back(0); });
    cancelled->cancel();
    // At 0.15 only the 0.1 timer is due. The next step ends at 1.15 and fires the one at 0.3; the
    // one at 0.2 was cancelled.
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
    // One step covers both timers. The first sees 0.5 and not 2, so its child falls due at 0.5 +
    // 0.5 = 1.0, still within the step.
    s.advance(2);
    ASSERT_EQ(at.size(), 2u);
    EXPECT_DOUBLE_EQ(at[0], 0.5);
    EXPECT_DOUBLE_EQ(at[1], 1.0);
}

TEST(FakeScheduler, BackgroundWorkRunsOffTheMainQueueAndReportsBack) {
    fakes::FakeScheduler s;
    // Starts as true, so the check also fails if the task does not run.
    bool wasMain = true;
    int result = 0;
    s.postBackground([&] {
        wasMain = s.isMainThread();
        s.postMain([&] { result = 42; });
    });
    EXPECT_EQ(s.pendingBackground(), 1u);
    // Runs the background task and also the main task it posts, so the result is there on return.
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
    // The last timer calls quit(), without which run() would not return. It is due after 0.05 s or
    // more, when the cancelled 0.01 s timer would long have added its 99.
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
