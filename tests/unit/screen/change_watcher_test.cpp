/*
 * Feeds a ChangeWatcher painted pixel buffers in place of a live screen stream and checks what it
 * reports. start() only queues work; running Queues::watch makes the watcher ask FakeFrameSource
 * for a stream, and the fake keeps the handlers it was given. A test then pushes frames into
 * handlers.onFrame, and the reports appear once the main queue runs. Pushing a frame before the
 * watch queue has run would call an empty handler.
 */
#include "screen/change_watcher.h"

#include <gtest/gtest.h>

#include "fakes/fake_scheduler.h"
#include "unit/screen/fake_capture_port.h"

namespace zendrik::screen {

// Runs the comparison on the watcher's own state, without a stream or a queue. The state remembers
// the last frame, so the order of calls matters: each result depends on the frame passed before
// it.
struct ChangeWatcherProbe {
    static std::optional<ChangeWatcher::Diff> diff(ChangeWatcher& w, const StreamFrame& f) {
        return ChangeWatcher::diff(*w.state_, f);
    }
};

namespace {

// A BGRA frame the test paints.
struct Picture {
    int width, height, stride;
    std::vector<std::uint8_t> bytes;
    // Every byte starts at 100. The size of bytes is computed from stride, so stride must stay
    // declared before it. With w = 64 and pad = 12 a row takes 268 bytes.
    Picture(int w, int h, int pad = 0)
        : width(w), height(h), stride(4 * w + pad), bytes(std::size_t(stride) * h, 100) {}
    // Green is the second byte of a BGRA pixel, hence the + 1: pixel (1, 0) has its green at byte
    // 5.
    void setGreen(int x, int y, std::uint8_t g) { bytes[std::size_t(y) * stride + 4 * x + 1] = g; }
    // Changes the sample at grid column c, row r.
    void changeSample(int c, int r, std::uint8_t g) {
        setGreen(ChangeWatcher::sampleStep * c, ChangeWatcher::sampleStep * r, g);
    }
    // The frame points into bytes without copying them, so the Picture must outlive every use of
    // the frame.
    StreamFrame frame(std::optional<StreamFrame::Status> status = StreamFrame::Status::complete) const {
        return {status, bytes.data(), width, height, stride};
    }
};

class FakeStream final : public FrameStream {
  public:
    // The counter belongs to the frame source, so a test can still read it after the watcher has
    // destroyed the stream.
    explicit FakeStream(int* stops) : stops_(stops) {}
    void stop() override { ++*stops_; }

  private:
    int* stops_;
};

class FakeFrameSource final : public FrameSourcePort {
  public:
    std::optional<CaptureError> failure;
    std::vector<StreamConfiguration> configs;
    std::vector<ContentFilter> filters;
    Handlers handlers;
    int stops = 0;
    std::function<void()> whileStarting;  // runs inside startStream, as a stop() racing the start would
    CaptureExpected<std::unique_ptr<FrameStream>> startStream(const ContentFilter& f,
                                                              const StreamConfiguration& c,
                                                              Handlers h) override {
        filters.push_back(f);
        configs.push_back(c);
        // Runs after the request is recorded but before a stream exists, so a stop() made here
        // finds nothing to stop yet.
        if (whileStarting) whileStarting();
        // A failed start has already been recorded in configs, which lets a test tell "asked and
        // refused" from "never asked".
        if (failure) return *failure;
        handlers = std::move(h);
        return std::unique_ptr<FrameStream>(std::make_unique<FakeStream>(&stops));
    }
};

struct WatcherTest : ::testing::Test {
    fakes::FakeScheduler scheduler;
    fakes::FakeCapturePort port;
    Capturer capturer{&port, [] { return 0.0; }};
    FakeFrameSource frames;
    std::vector<std::pair<int, Rect>> reports;
    // Index 2 is what the reports must carry. Display id 5 has to match the one the constructor
    // adds to the port, or no filter can be built and no stream starts.
    ScreenInfo screen{2, Rect{0, 0, 1920, 1080}, 1, 5};
    // Declared last because it uses the members above: they are built before it and destroyed
    // after it.
    ChangeWatcher watcher{
        screen, [this](int i, Rect r) { reports.emplace_back(i, r); }, {&capturer, &frames, &scheduler}};

    WatcherTest() { port.addDisplay(5); }
    // Hands over a frame and lets its report arrive. Tests that look at the moment in between call
    // onFrame themselves.
    void deliver(const StreamFrame& f) {
        frames.handlers.onFrame(f);
        scheduler.runMain();
    }
};

// The quarter is taken from the size in points: 1920 × 1080 gives 480 × 270 even at scale 2. Each
// side is raised to 64 on its own, so 200 × 100, a quarter of which is 50 × 25, becomes a square.
TEST(ChangeWatcherConfig, QuarterSizeAtLeast64) {
    auto big = ChangeWatcher::configuration(ScreenInfo{0, Rect{0, 0, 1920, 1080}, 2, 1});
    EXPECT_EQ(big.width, 480);
    EXPECT_EQ(big.height, 270);
    EXPECT_EQ(big.minimumFrameInterval, 0.25);
    EXPECT_EQ(big.queueDepth, 3);
    EXPECT_EQ(big.pixelFormat, 1111970369u);
    EXPECT_FALSE(big.showsCursor);
    auto small = ChangeWatcher::configuration(ScreenInfo{0, Rect{0, 0, 200, 100}, 1, 1});
    EXPECT_EQ(small.width, 64);
    EXPECT_EQ(small.height, 64);
}

TEST_F(WatcherTest, DiffGridThresholdAndRegion) {
    Picture base(480, 270);
    EXPECT_FALSE(ChangeWatcherProbe::diff(watcher, base.frame())) << "the first frame has nothing to compare";
    auto same = ChangeWatcherProbe::diff(watcher, base.frame());
    ASSERT_TRUE(same);
    EXPECT_EQ(same->count, 0);
    EXPECT_TRUE(same->region.isNull());

    // 480 × 270 samples, one per pixel; columns 120–239 and rows 27–53 moved by 11; a change of 10
    // elsewhere is none; only the green byte counts.
    Picture changed = base;
    for (int r = 27; r <= 53; ++r)
        for (int c = 120; c <= 239; ++c) changed.changeSample(c, r, 111);
    changed.changeSample(0, 0, 110);
    changed.changeSample(479, 269, 90);
    changed.bytes[4 * 1 + 0] = 0;  // blue of pixel (1, 0)
    // The region is a fraction of the frame: 120 / 480 = 0.25 across and 27 / 270 = 0.1 down, for
    // both position and size. Had the two corner samples counted, it would cover the whole frame.
    auto d = ChangeWatcherProbe::diff(watcher, changed.frame());
    ASSERT_TRUE(d);
    EXPECT_EQ(d->count, 120 * 27);
    EXPECT_DOUBLE_EQ(d->region.x, 0.25);
    EXPECT_DOUBLE_EQ(d->region.width, 0.25);
    EXPECT_DOUBLE_EQ(d->region.y, 0.1);
    EXPECT_DOUBLE_EQ(d->region.height, 0.1);

    // A frame of another size restarts the comparison.
    EXPECT_FALSE(ChangeWatcherProbe::diff(watcher, Picture(64, 64).frame()));
    // Padded rows: the stride, not the width, steps between rows.
    Picture padded(64, 64, 12);
    EXPECT_TRUE(ChangeWatcherProbe::diff(watcher, padded.frame()));
    // The size equals that of the frame before, so the missing pixels alone make this one yield
    // nothing.
    EXPECT_FALSE(
        ChangeWatcherProbe::diff(watcher, StreamFrame{StreamFrame::Status::complete, nullptr, 64, 64, 256}));
}

TEST_F(WatcherTest, ReportsOnTheMainQueueFromFourChangedSamples) {
    watcher.start();
    scheduler.runSerial(Queues::watch);
    ASSERT_EQ(frames.configs.size(), 1u);
    EXPECT_EQ(frames.configs[0].width, 480);
    EXPECT_EQ(frames.filters[0].excludedProcessIDs, (std::vector<std::int64_t>{port.pid}));

    Picture a(480, 270);
    deliver(a.frame());
    EXPECT_TRUE(reports.empty());
    Picture three = a;
    for (int c = 0; c < 3; ++c) three.changeSample(c, 0, 200);
    deliver(three.frame());
    EXPECT_TRUE(reports.empty()) << "3 changed samples are below the bar";
    // One digit of a small clock that turns, as the quarter-size frame shows it: a 2 × 2 patch.
    Picture digit = three;
    // The picture starts from the frame delivered last, so exactly 4 samples differ. Measured
    // against the first frame it would be 7, and the region would start at row 0 instead of row
    // 15.
    for (int r = 15; r < 17; ++r)
        for (int c = 40; c < 42; ++c) digit.changeSample(c, r, 0);
    frames.handlers.onFrame(digit.frame());
    EXPECT_TRUE(reports.empty()) << "reports wait for the main queue";
    scheduler.runMain();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].first, 2);
    EXPECT_DOUBLE_EQ(reports[0].second.y, 15.0 / 270);
}

TEST_F(WatcherTest, IncompleteFramesNeverReachTheComparison) {
    watcher.start();
    scheduler.runSerial(Queues::watch);
    Picture a(480, 270), b(480, 270);
    // Twenty changed samples are well above the bar of four, so a missing report can only come
    // from the frame's status.
    for (int c = 0; c < 20; ++c) b.changeSample(c, 3, 0);
    deliver(a.frame());
    // If this frame or the next were stored for comparison, going back to the first picture would
    // itself differ in 20 samples and be reported.
    deliver(b.frame(StreamFrame::Status::idle));
    deliver(b.frame(std::nullopt));
    EXPECT_TRUE(reports.empty());
    deliver(a.frame());  // previous is still a: no change
    EXPECT_TRUE(reports.empty());
    deliver(b.frame());
    EXPECT_EQ(reports.size(), 1u);
}

TEST_F(WatcherTest, StopEndsTheStreamAndDropsPendingReports) {
    watcher.start();
    scheduler.runSerial(Queues::watch);
    Picture a(480, 270), b(480, 270);
    for (int c = 0; c < 20; ++c) b.changeSample(c, 3, 0);
    deliver(a.frame());
    frames.handlers.onFrame(b.frame());  // report queued
    // The report is already waiting in the main queue, so whether the watcher still runs has to be
    // checked when the report is delivered, not just when it is queued.
    watcher.stop();
    scheduler.runMain();
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(frames.stops, 1);
}

// Covers a stop at three moments: before the watch queue has run, after the stream is up, and in
// the middle of startStream.
TEST_F(WatcherTest, StopWhileStartingStopsTheStreamOnceItStarts) {
    watcher.start();
    watcher.stop();
    scheduler.runSerial(Queues::watch);
    EXPECT_EQ(frames.stops, 0);
    EXPECT_TRUE(frames.configs.empty()) << "a stopped watcher does not start a stream";
    watcher.start();
    scheduler.runSerial(Queues::watch);
    EXPECT_EQ(frames.configs.size(), 1u);
    watcher.stop();
    // The stream is stopped within stop() itself; no queue runs in between.
    EXPECT_EQ(frames.stops, 1);

    // A stop that lands while the stream is being set up stops it as soon as it exists.
    frames.whileStarting = [this] { watcher.stop(); };
    // Here stop() is called from inside the watcher's own call to startStream, so the watcher must
    // accept it there and look again once the stream is returned.
    watcher.start();
    scheduler.runSerial(Queues::watch);
    EXPECT_EQ(frames.configs.size(), 2u);
    EXPECT_EQ(frames.stops, 2);
}

TEST_F(WatcherTest, NoFilterOrNoStreamMeansNoLiveUpdates) {
    // Display 999 is not listed by the port, so no filter can be built and the frame source is
    // never asked.
    ChangeWatcher lost{ScreenInfo{0, Rect{0, 0, 100, 100}, 1, 999},
                       [this](int i, Rect r) { reports.emplace_back(i, r); },
                       {&capturer, &frames, &scheduler}};
    lost.start();
    scheduler.runSerial(Queues::watch);
    EXPECT_TRUE(frames.configs.empty());

    frames.failure = CaptureError{CaptureError::Kind::platform, "no DAMAGE extension"};
    watcher.start();
    scheduler.runSerial(Queues::watch);  // logs "live updates unavailable"
    EXPECT_EQ(frames.configs.size(), 1u);
    // No stream came of the failed start, so stopping must cope with having none.
    watcher.stop();
    EXPECT_EQ(frames.stops, 0);
}

}  // namespace
}  // namespace zendrik::screen
