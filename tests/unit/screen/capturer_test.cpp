/*
 * Checks Capturer against a fake capture port and a clock that the tests move by hand. A capture
 * or filter needs the port's content, a snapshot of displays and applications that the capturer
 * caches; port.fetches counts the snapshots taken and so tells a cached answer from a refresh.
 * Each fixture starts with an empty cache, display 5 and an application list without the own one.
 */
#include "screen/capturer.h"

#include <gtest/gtest.h>

#include "unit/screen/fake_capture_port.h"

namespace zendrik {
namespace {

struct CapturerTest : ::testing::Test {
    fakes::FakeCapturePort port;
    double now = 1000;
    // The lambda reads `now` at each call, so adding to `now` is enough to age the cache.
    Capturer capturer{&port, [this] { return now; }};
    ScreenInfo screen{0, Rect{0, 0, 1920, 1080}, 1, 5};

    CapturerTest() {
        port.addDisplay(5);
        port.content.applications.push_back({99});
    }
};

TEST_F(CapturerTest, CachesTheContentForSixtySeconds) {
    ASSERT_TRUE(capturer.capture(screen));
    now += 59.9;
    ASSERT_TRUE(capturer.capture(screen));
    EXPECT_EQ(port.fetches, 1);
    // The limit itself counts as expired: a snapshot is used below 60 s and fetched again at 60.
    now += 0.1;  // 60 s after the fetch
    ASSERT_TRUE(capturer.capture(screen));
    EXPECT_EQ(port.fetches, 2);
    capturer.invalidate();
    ASSERT_TRUE(capturer.capture(screen));
    EXPECT_EQ(port.fetches, 3);
}

TEST_F(CapturerTest, RequireOwnAppRefreshesOnceWhenTheAppIsNotListed) {
    ASSERT_TRUE(capturer.filter(screen, false, true));
    EXPECT_EQ(port.fetches, 1);
    // Cached and young, but the app is not in it: one refresh, and a filter even if still missing.
    ASSERT_TRUE(capturer.filter(screen, true, true));
    EXPECT_EQ(port.fetches, 2);
    // Changes the port but not the cached snapshot, so the next call still has to refresh once;
    // the one after it finds the application in the cache.
    port.listOwnApp();
    ASSERT_TRUE(capturer.filter(screen, true, true));
    EXPECT_EQ(port.fetches, 3);
    ASSERT_TRUE(capturer.filter(screen, true, true));  // now listed in the cache
    EXPECT_EQ(port.fetches, 3);
}

TEST_F(CapturerTest, ExcludesOwnWindowsOnlyWhenAsked) {
    auto excluded = capturer.filter(screen, false, true);
    ASSERT_TRUE(excluded);
    // The own application is not in the content here; its process id is excluded all the same.
    EXPECT_EQ(excluded->excludedProcessIDs, (std::vector<std::int64_t>{port.pid}));
    EXPECT_EQ(excluded->display.displayID, 5u);
    auto all = capturer.filter(screen, false, false);
    ASSERT_TRUE(all);
    EXPECT_TRUE(all->excludedProcessIDs.empty());
}

TEST_F(CapturerTest, UnknownDisplayFailsAfterOneRefresh) {
    ScreenInfo gone{1, Rect{1920, 0, 1920, 1080}, 1, 6};
    auto r = capturer.capture(gone);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, Capturer::Failure::displayNotFound);
    // One fetch fills the empty cache, the second looks again for display 6, which was not in it.
    EXPECT_EQ(port.fetches, 2);
    // A display that appears is found by the refresh.
    port.addDisplay(6);
    EXPECT_TRUE(capturer.capture(gone));
    EXPECT_EQ(port.fetches, 3);
}

TEST_F(CapturerTest, ImageSizeIsFrameTimesScaleTruncated) {
    port.addDisplay(8);
    port.addDisplay(9);
    auto retina = capturer.capture(ScreenInfo{0, Rect{0, 0, 1440, 900}, 2, 8});
    ASSERT_TRUE(retina);
    EXPECT_EQ(retina.value()->width, 2880);
    EXPECT_EQ(retina.value()->height, 1800);
    // 911 × 1.5 = 1366.5 and 601 × 1.5 = 901.5; both lose their fraction, where rounding would
    // give 1367 and 902.
    auto odd = capturer.capture(ScreenInfo{0, Rect{0, 0, 911, 601}, 1.5, 9});
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd.value()->width, 1366);
    EXPECT_EQ(odd.value()->height, 901);
    EXPECT_FALSE(port.captures.back().second.showsCursor);
}

TEST_F(CapturerTest, PlatformFailuresArePassedOnAndLeaveTheCache) {
    ASSERT_TRUE(capturer.capture(screen));
    port.contentError = CaptureError{CaptureError::Kind::platform, "server gone"};
    auto r = capturer.filter(screen, false, true);  // from the cache, the failing port is not asked
    EXPECT_TRUE(r);
    // Display 77 is not in the cache, which forces a refresh. That fails, and the port's own error
    // comes back instead of displayNotFound.
    auto refreshed = capturer.filter(ScreenInfo{0, Rect{0, 0, 10, 10}, 1, 77}, false, true);
    ASSERT_FALSE(refreshed);
    EXPECT_EQ(refreshed.error().description, "server gone");
    port.contentError.reset();
    // The failed refresh counts as the second fetch; the capture that follows adds none.
    EXPECT_EQ(port.fetches, 2);
    EXPECT_TRUE(capturer.capture(screen));  // the old snapshot is still cached
    EXPECT_EQ(port.fetches, 2);

    port.imageError = CaptureError{CaptureError::Kind::platform, "BadMatch"};
    auto img = capturer.capture(screen);
    ASSERT_FALSE(img);
    EXPECT_EQ(img.error().description, "BadMatch");
    port.imageError.reset();
    port.emptyImage = true;
    EXPECT_FALSE(capturer.capture(screen)) << "an empty image is no success";
    capturer.warmUp(screen);  // swallows it
}

TEST(CapturerWithoutPort, FailsWithADescription) {
    // Without a port the call returns an error with a text.
    Capturer c;
    auto r = c.capture(ScreenInfo::placeholder());
    ASSERT_FALSE(r);
    EXPECT_FALSE(r.error().description.empty());
}

}  // namespace
}  // namespace zendrik
