// The controller on real threads: recognition and accessibility reads run on the pool, never on
// the main queue, and their results come back to it.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/loop_scheduler.h"
#include "screen/ocr.h"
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
    loop.drainBackground();

    EXPECT_TRUE(c->scanning().empty());
    EXPECT_EQ(ocr.calls.load(), 4);  // two passes on each display
    EXPECT_EQ(ocr.onMain.load(), 0);
    EXPECT_EQ(c->matchCount(), 1);
    c.reset();
    Scheduler::setShared(&rig.scheduler);
}

// An engine that notes which pieces it was given in which order (enlarged ones are the detailed
// pass's) and finds one line. Once `hold` is set, the first pieces wait until two have come in, so
// that the order in which the pool starts pieces does not depend on how fast each one is; detailed
// pieces then take a while, as enlarged reads do.
class OrderedEngine final : public RecognitionEngine {
  public:
    std::optional<std::vector<Observation>> recognize(const GrayImage&, int enlarge) override {
        {
            std::unique_lock lock(mutex);
            if (hold) {
                order.push_back(enlarge);
                entered.notify_all();
                entered.wait_for(lock, std::chrono::seconds(10), [&] { return order.size() >= 2; });
            }
        }
        if (enlarge > 1) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return std::vector<Observation>{{"blob", Rect{0.1, 0.4, 0.5, 0.2}, {}}};
    }
    std::mutex mutex;
    std::condition_variable entered;
    bool hold = false;
    std::vector<int> order;
};

// The recognition service over that engine on two workers, each quick pass one piece; notes the
// order in which the passes of each display hand back their lines.
class OrderedRecognizer final : public TextRecognizer {
  public:
    std::shared_ptr<OrderedEngine> engine = std::make_shared<OrderedEngine>();
    OCR ocr{engine, {.threads = 2, .quickStrips = 1}};
    std::mutex mutex;
    std::vector<std::string> arrivals;

    std::vector<TextLinePtr> recognize(const Image& image, const ScreenInfo& screen) override {
        return note("quick", screen, ocr.recognize(image, screen));
    }
    std::vector<TextLinePtr> recognizeDetailed(const Image& image, const ScreenInfo& screen,
                                               int rows) override {
        return note("detailed", screen, ocr.recognizeDetailed(image, screen, rows));
    }
    std::vector<TextLinePtr> recognizeBand(const Image& image, const ScreenInfo& screen, double top,
                                           double bottom) override {
        return note("band", screen, ocr.recognizeBand(image, screen, top, bottom));
    }

  private:
    std::vector<TextLinePtr> note(const std::string& pass, const ScreenInfo& screen,
                                  std::vector<TextLinePtr> lines) {
        std::lock_guard lock(mutex);
        arrivals.push_back(pass + " " + std::to_string(screen.index));
        return lines;
    }
};

// Blocks every call until released: a browser host, or an application, that never answers.
class Gate {
  public:
    void wait() {
        std::unique_lock lock(m_);
        ++waiting_;
        cv_.wait(lock, [&] { return open_; });
    }
    void open() {
        {
            std::lock_guard lock(m_);
            open_ = true;
        }
        cv_.notify_all();
    }
    int waiting() {
        std::lock_guard lock(m_);
        return waiting_;
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    bool open_ = false;
    int waiting_ = 0;
};

class HangingBrowser final : public BrowserTabs {
  public:
    Gate gate;
    BrowserTabsResult search(const std::string&, bool, bool) override {
        gate.wait();
        return {};
    }
};

class HangingAX final : public AccessibilityText {
  public:
    Gate gate;
    bool isTrusted() const override { return true; }
    std::vector<TextLinePtr> collect(std::int64_t, const std::vector<ScreenInfo>&, double) override {
        gate.wait();
        return {};
    }
    void setBoundsBudget(int) override {}
};

// Two displays on two workers while the browser and the front application never answer: a rescan
// still finishes, and both displays' quick results come back before either detailed result.
TEST(SessionThreadsTest, QuickPassesComeFirstAndNoScanWaitsForTheBrowser) {
    SessionRig rig;
    rig.displays.list = {Display{Rect(0, 0, 1000, 1000), Rect(0, 0, 1000, 970), 1, 1},
                         Display{Rect(1000, 0, 1000, 1000), Rect(1000, 0, 1000, 1000), 1, 2}};
    rig.displays.pointer = {500, 500};
    LoopScheduler loop(2);
    Scheduler::setShared(&loop);
    FakeCapture capture(loop);
    // Different pixels on each display and in each scan, so that the recognition cache shares
    // nothing.
    auto paint = [&](int base) {
        for (int d = 0; d < 2; ++d) {
            auto image = std::make_shared<Image>(200, 400);
            std::fill(image->bytes.begin(), image->bytes.end(), static_cast<std::uint8_t>(base + 20 * d));
            capture.scripted[d] = CaptureResult::of(image);
        }
    };
    paint(200);
    OrderedRecognizer ocr;
    HangingBrowser browser;
    HangingAX ax;
    SessionPorts ports{loop,          rig.displays, capture,    ocr,     ax,        rig.watchers, rig.input,
                       rig.clipboard, rig.apps,     rig.system, rig.bar, rig.views, &browser};
    auto c = std::make_unique<SearchController>(ports, rig.settings);
    rig.bar.field = "blob";

    // Opens the bar, waits until the browser and the accessibility read hang, then rescans every
    // display (Ctrl+R) and waits until that scan has finished.
    bool finished = false;
    double deadline = loop.now() + 10;
    std::function<void()> waitForRescan = [&] {
        if (c->scanning().empty() || loop.now() > deadline) {
            finished = c->scanning().empty();
            loop.quit();
            return;
        }
        loop.postMainAfter(Scheduler::Seconds(0.005), waitForRescan);
    };
    std::function<void()> waitForHangs = [&] {
        if ((browser.gate.waiting() > 0 && ax.gate.waiting() > 0 && c->scanning().empty()) ||
            loop.now() > deadline) {
            {
                std::lock_guard lock(ocr.mutex);
                ocr.arrivals.clear();
            }
            {
                std::lock_guard lock(ocr.engine->mutex);
                ocr.engine->hold = true;
            }
            paint(150);
            c->rescanAll();
            waitForRescan();
            return;
        }
        loop.postMainAfter(Scheduler::Seconds(0.005), waitForHangs);
    };
    loop.postMain([&] {
        c->activate();
        waitForHangs();
    });
    loop.run();
    browser.gate.open();
    ax.gate.open();
    // Reads queued behind the hanging ones use the ports of this test: let them end first.
    loop.drainBackground();

    EXPECT_TRUE(finished) << "the rescan waited for the browser or the accessibility read";
    {
        std::lock_guard lock(ocr.engine->mutex);
        ASSERT_GE(ocr.engine->order.size(), 2u);
        EXPECT_EQ(ocr.engine->order[0], 1) << "the pool started a detailed piece before every quick one";
        EXPECT_EQ(ocr.engine->order[1], 1) << "the pool started a detailed piece before every quick one";
    }
    {
        std::lock_guard lock(ocr.mutex);
        ASSERT_EQ(ocr.arrivals.size(), 4u);
        std::set<std::string> firstTwo(ocr.arrivals.begin(), ocr.arrivals.begin() + 2);
        EXPECT_EQ(firstTwo, (std::set<std::string>{"quick 0", "quick 1"}));
    }
    EXPECT_GT(c->matchCount(), 0);
    c.reset();
    Scheduler::setShared(&rig.scheduler);
}

}  // namespace
}  // namespace zendrik::testing
