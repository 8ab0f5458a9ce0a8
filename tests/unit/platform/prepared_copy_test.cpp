/*
 * Drives PreparedCopy with a copier that numbers its images by width, so an assertion can tell
 * which copy answered a take(). The copier runs off the calling thread: request() returns even
 * while a gated copy is held. Copier, clock and test body therefore share the counters in Copies
 * under one mutex. The tests use this to order request(), the start of a copy and take() exactly,
 * and to age a request without sleeping.
 */
#include "platform/wayland/prepared_copy.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace zendrik::wayland {
namespace {

using namespace std::chrono_literals;

// Copies numbered in the order they are taken (the image's width), each held until released when
// `gate` is set.
struct Copies {
    std::atomic<int> taken{0};
    std::mutex mutex;
    std::condition_variable cv;
    bool gated = false;
    // The highest copy number let through, not a count of releases: release(2) would free copy 1
    // as well.
    int released = 0;
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point{} + 1h;

    // The number is given out before the wait, so waitTaken(n) can return while copy n is still
    // held. Waiting on cv lets go of the mutex, which lets release() and clock() in.
    std::function<std::shared_ptr<Image>()> copier() {
        return [this] {
            std::unique_lock lock(mutex);
            const int n = ++taken;
            cv.notify_all();
            cv.wait(lock, [&] { return !gated || released >= n; });
            return std::make_shared<Image>(n, 1);
        };
    }
    void waitTaken(int n) {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return taken >= n; });
    }
    void release(int n) {
        std::lock_guard lock(mutex);
        released = n;
        cv.notify_all();
    }
    PreparedCopy::Clock clock() {
        return [this] {
            std::lock_guard lock(mutex);
            return now;
        };
    }
    void advance(std::chrono::milliseconds d) {
        std::lock_guard lock(mutex);
        now += d;
    }
};

int widthOf(const std::shared_ptr<Image>& image) {
    return image ? image->width : 0;
}

TEST(PreparedCopy, ServesEachRequestOnceAndNothingUnasked) {
    Copies copies;
    PreparedCopy prepared(copies.copier(), 500ms, copies.clock());
    EXPECT_EQ(widthOf(prepared.take()), 0) << "nothing was asked for";
    prepared.request();
    EXPECT_EQ(widthOf(prepared.take()), 1);
    // A second capture of the same display is not served from the copy taken for the first.
    EXPECT_EQ(widthOf(prepared.take()), 0);
    prepared.request();
    EXPECT_EQ(widthOf(prepared.take()), 2);
}

TEST(PreparedCopy, ACopyServesNoRequestMadeAfterItBegan) {
    Copies copies;
    copies.gated = true;
    PreparedCopy prepared(copies.copier(), 500ms, copies.clock());
    prepared.request();
    copies.waitTaken(1);  // the first copy is being taken...
    prepared.request();   // ...when the next look at the screen asks again
    // take() has to wait here, and this thread must still release the copies, so it runs on a
    // thread of its own.
    auto taken = std::async(std::launch::async, [&] { return prepared.take(); });
    copies.release(1);
    copies.waitTaken(2);
    EXPECT_EQ(taken.wait_for(50ms), std::future_status::timeout) << "served by the copy begun before";
    copies.release(2);
    EXPECT_EQ(widthOf(taken.get()), 2);
}

TEST(PreparedCopy, ARequestTooOldIsNotServed) {
    Copies copies;
    PreparedCopy prepared(copies.copier(), 500ms, copies.clock());
    prepared.request();
    // Copy 1 must have begun before time moves on; this also makes the copy for the second request
    // number 2.
    copies.waitTaken(1);
    copies.advance(501ms);
    EXPECT_EQ(widthOf(prepared.take()), 0);
    prepared.request();
    // Age counts from the latest request: 1000 ms have passed since the first one, but only 499
    // since this one.
    copies.advance(499ms);
    EXPECT_EQ(widthOf(prepared.take()), 2);
}

TEST(PreparedCopy, AFailedCopyServesNothingAndTheNextOneWorks) {
    int calls = 0;
    PreparedCopy prepared(
        [&]() -> std::shared_ptr<Image> { return ++calls == 1 ? nullptr : std::make_shared<Image>(7, 1); },
        500ms);
    prepared.request();
    EXPECT_EQ(widthOf(prepared.take()), 0);
    prepared.request();
    EXPECT_EQ(widthOf(prepared.take()), 7);
}

}  // namespace
}  // namespace zendrik::wayland
