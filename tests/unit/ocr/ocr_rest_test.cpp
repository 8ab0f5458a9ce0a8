#include "screen/ocr_rest.h"

#include <gtest/gtest.h>

#include "fakes/fake_scheduler.h"

namespace zendrik {
namespace {

// Rests counted as the scheduler runs them: on virtual time, main queue then background.
struct Resting {
    fakes::FakeScheduler scheduler;
    int rests = 0;
    RestWhenQuiet rest{scheduler, 2.0, [this] { ++rests; }};

    void work() {
        rest.begin();
        rest.end();
    }
    int after(double seconds) {
        scheduler.advance(seconds);
        scheduler.runBackground();
        return rests;
    }
};

TEST(RestWhenQuiet, OnceAfterEachStretchOfWorkOnceItHasBeenQuiet) {
    Resting r;
    EXPECT_EQ(r.after(60), 0);  // nothing done, nothing to give back

    r.work();
    EXPECT_EQ(r.after(1.9), 0);
    EXPECT_EQ(r.after(0.2), 1);
    EXPECT_EQ(r.after(600), 1);  // quiet since: once is enough

    // Work that goes on past the quiet time is not interrupted; the wait starts when it ends.
    r.rest.begin();
    EXPECT_EQ(r.after(5), 1);
    r.rest.end();
    EXPECT_EQ(r.after(1.5), 1);
    EXPECT_EQ(r.after(0.6), 2);

    // Work again before the quiet time is over puts the rest off, and the two give one rest.
    r.work();
    EXPECT_EQ(r.after(1.5), 2);
    r.work();
    EXPECT_EQ(r.after(1.5), 2);
    EXPECT_EQ(r.after(0.6), 3);
    EXPECT_EQ(r.after(60), 3);

    // Overlapping pieces (the quick and the detailed pass of two displays) count as one stretch.
    r.rest.begin();
    { RestWhenQuiet::Work inner(r.rest); }
    EXPECT_EQ(r.after(3), 3);
    r.rest.end();
    EXPECT_EQ(r.after(2.1), 4);
}

TEST(RestWhenQuiet, WorkBegunWhileARestIsQueuedStillGetsItsOwn) {
    Resting r;
    r.work();
    r.scheduler.advance(2.1);  // the rest is queued for the background, not run yet
    r.rest.begin();
    r.scheduler.runBackground();
    EXPECT_EQ(r.rests, 1);
    r.rest.end();
    EXPECT_EQ(r.after(2.1), 2);
}

}  // namespace
}  // namespace zendrik
