// The controller on real threads: recognition and accessibility reads run on the pool, never on
// the main queue, and their results come back to it.
#include <atomic>

#include "base/loop_scheduler.h"
#include "session_fixture.h"

namespace zendrik::testing {
namespace {

class PoolRecognizer final : public TextRecognizer {
  public:
    explicit PoolRecognizer(Scheduler& s, std::vector<TextLinePtr> lines)
        : scheduler_(s), lines_(std::move(lines)) {}
    std::atomic<int> calls{0}, onMain{0};
    std::vector<TextLinePtr> recognize(const Image&, const ScreenInfo&) override { return note(); }
    std::vector<TextLinePtr> recognizeDetailed(const Image&, const ScreenInfo&, int) override {
        return note();
    }
    std::vector<TextLinePtr> recognizeBand(const Image&, const ScreenInfo&, double, double) override {
        return note();
    }

  private:
    std::vector<TextLinePtr> note() {
        ++calls;
        if (scheduler_.isMainThread()) ++onMain;
        return lines_;
    }
    Scheduler& scheduler_;
    std::vector<TextLinePtr> lines_;
};

TEST(SessionThreadsTest, BackgroundWorkStaysOffTheMainQueue) {
    SessionRig rig;  // its fake scheduler is replaced as the shared one below
    rig.displays.list = {Display{Rect(0, 0, 1000, 1000), Rect(0, 0, 1000, 970), 1, 1},
                         Display{Rect(1000, 0, 1000, 1000), Rect(1000, 0, 1000, 1000), 1, 2}};
    rig.displays.pointer = {500, 500};
    LoopScheduler loop(3);
    Scheduler::setShared(&loop);
    FakeCapture capture(loop);
    PoolRecognizer ocr(loop, {makeLine("threaded text", Rect(100, 500, 130, 20))});
    SessionPorts ports{loop,          rig.displays, capture,    ocr,     rig.ax,    rig.watchers, rig.input,
                       rig.clipboard, rig.apps,     rig.system, rig.bar, rig.views, nullptr};
    auto c = std::make_unique<SearchController>(ports, rig.settings);
    rig.bar.field = "threaded";

    double deadline = loop.now() + 10;
    std::function<void()> poll = [&] {
        if ((c->hasScanned() && c->scanning().empty()) || loop.now() > deadline) {
            loop.quit();
            return;
        }
        loop.postMainAfter(Scheduler::Seconds(0.005), poll);
    };
    loop.postMain([&] {
        c->activate();
        poll();
    });
    loop.run();

    EXPECT_TRUE(c->scanning().empty());
    EXPECT_EQ(ocr.calls.load(), 4);  // two passes on each display
    EXPECT_EQ(ocr.onMain.load(), 0);
    EXPECT_EQ(c->matchCount(), 1);
    c.reset();
    Scheduler::setShared(&rig.scheduler);
}

}  // namespace
}  // namespace zendrik::testing
