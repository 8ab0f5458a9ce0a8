// AXText::collect over GTK 3, Qt 6 and Chromium windows of about 450, 1,000 and 4,000 elements.
// Starts its own private test desktop; run: bench_ax_collect [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "harness/test_desktop.h"
#include "platform/atspi/atspi_tree.h"
#include "screen/ax_text.h"

namespace {

using namespace zendrik;
using zendrik::testing::TestDesktop;

// Forwards to the real tree and counts the elements read.
class CountingTree : public AXTree {
  public:
    explicit CountingTree(std::shared_ptr<AXTree> inner) : inner_(std::move(inner)) {}
    // Callers set this to zero before a collection and read it afterwards. It is atomic, so the
    // count holds even if reads come from several threads.
    std::atomic<long> reads{0};

    bool isTrusted() override { return inner_->isTrusted(); }
    AXElementPtr application(int pid) override { return inner_->application(pid); }
    void setMessagingTimeout(const AXElementPtr& app, double s) override {
        inner_->setMessagingTimeout(app, s);
    }
    AXValue attribute(const AXElementPtr& e, std::string_view n) override { return inner_->attribute(e, n); }
    std::optional<std::vector<AXValue>> attributes(const AXElementPtr& e,
                                                   const std::vector<std::string>& n) override {
        // Only the batched call is counted; single and parameterized attribute reads pass through
        // uncounted. The total therefore stands for elements as long as collect fetches each
        // element with one batched read.
        ++reads;
        return inner_->attributes(e, n);
    }
    AXValue parameterizedAttribute(const AXElementPtr& e, std::string_view n, const AXValue& p) override {
        return inner_->parameterizedAttribute(e, n, p);
    }
    bool setAttribute(const AXElementPtr& e, std::string_view n, const AXValue& v) override {
        return inner_->setAttribute(e, n, v);
    }

  private:
    std::shared_ptr<AXTree> inner_;
};

// Two monitors side by side: the second begins at x = 1920, where the first ends.
const std::vector<ScreenInfo> kScreens{{0, {0, 0, 1920, 1080}, 1, 1}, {1, {1920, 0, 1920, 1080}, 1, 2}};

// Runs one whole collection, drops its lines and returns the number of batched reads. The limits
// are those of the "unbounded" benchmark, so the two counts can be compared.
long countElements(const std::shared_ptr<CountingTree>& tree, int pid) {
    tree->reads = 0;
    AXText::collect(tree, pid, kScreens, 1080, 30.0, 100000);
    return tree->reads;
}

// One way to open a sample window: `name` goes into titles, benchmark names and the filter, and
// `start` opens a window grown by `extra` labels.
struct Toolkit {
    const char* name;
    std::function<zendrik::testing::SampleWindow(TestDesktop&, int extra, const std::string& title)> start;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    TestDesktop desk;
    // Comes before makeAtspiTree, so the tree is created with the private desktop's environment
    // already in place.
    desk.exportEnvironment();
    auto tree = std::make_shared<CountingTree>(makeAtspiTree());

    // Captured by reference and raised on each Chromium start: the base window uses chromium-1,
    // the three sizes chromium-2 to chromium-4.
    int serial = 0;
    const std::vector<Toolkit> toolkits{
        {"gtk",
         [](TestDesktop& d, int extra, const std::string& title) {
             return d.startApp(
                 {"/usr/bin/python3", ZENDRIK_SOURCE_DIR "/tests/integration/atspi/gtk_window.py", title,
                  "50", "50", "unused", d.tempDir() + "/" + title + ".txt", std::to_string(extra)},
                 title);
         }},
        {"qt",
         [](TestDesktop& d, int extra, const std::string& title) {
             return d.startApp({ZENDRIK_QT_WINDOW, title, "50", "50", "unused", std::to_string(extra)},
                               title);
         }},
        {"chromium",
         [&serial](TestDesktop& d, int extra, const std::string&) {
             // Each browser gets its own profile, so each is its own process and window.
             const std::string dir = d.tempDir() + "/chromium-" + std::to_string(++serial);
             // The requested title is not used here: every Chromium window is looked up by the
             // same page title.
             return d.startApp({"/usr/bin/chromium", "--no-sandbox", "--user-data-dir=" + dir,
                                "--force-renderer-accessibility", "--no-first-run",
                                "--no-default-browser-check", "--disable-gpu", "--password-store=basic",
                                "--disable-background-networking", "--disable-component-update",
                                "--disable-sync", "--window-position=50,50", "--window-size=1800,1020",
                                "file://" ZENDRIK_SOURCE_DIR "/tests/integration/atspi/page.html?extra=" +
                                    std::to_string(extra)},
                               "Reader page - Chromium", std::chrono::seconds(40));
         }},
    };

    std::vector<zendrik::testing::SampleWindow> started;
    // ZENDRIK_BENCH_AX_KITS="gtk qt" limits the toolkits started (all three by default).
    const char* only = std::getenv("ZENDRIK_BENCH_AX_KITS");
    for (const Toolkit& kit : toolkits) {
        // A substring test, so any separator works in the list; unset or empty lets every toolkit
        // through.
        if (only && !std::string(only).empty() && std::string(only).find(kit.name) == std::string::npos)
            continue;
        // The sample window's own elements, then windows that add labels up to each size.
        auto base = kit.start(desk, 0, std::string(kit.name) + " base");
        long baseCount = 0;
        // The window can be up before its elements are exposed, so it is polled until at least 20
        // are seen. After 100 tries the last count is used as it is.
        for (int k = 0; k < 100 && baseCount < 20; ++k) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            baseCount = countElements(tree, base.pid);
        }
        desk.stop(base.pid);
        for (int size : {450, 1000, 4000}) {
            // Assumes one element per added label: a base of 40 asks for 410, 960 and 3,960 more.
            // A base larger than the size asks for none.
            const int extra = std::max(0, size - static_cast<int>(baseCount));
            const std::string title = std::string(kit.name) + " " + std::to_string(size);
            auto w = kit.start(desk, extra, title);
            long n = 0;
            for (int k = 0; k < 100; ++k) {  // until the whole tree is exposed
                std::this_thread::sleep_for(std::chrono::milliseconds(150));
                long now = countElements(tree, w.pid);
                // Two equal counts in a row, at no less than 90 % of the size (405, 900 or 3,600),
                // mean that the tree has stopped growing. If that does not happen in 100 tries,
                // the window is benchmarked anyway.
                if (now >= size * 9 / 10 && now == n) break;
                n = now;
            }
            // Copied out because the lambdas run after this loop has ended; they hold the pid and
            // the tree by value.
            const int pid = w.pid;
            benchmark::RegisterBenchmark(
                ("collect/" + title + "/unbounded").c_str(),
                [tree, pid](benchmark::State& st) {
                    long elements = 0;
                    std::size_t lines = 0;
                    for (auto _ : st) {
                        // Reset in every iteration, so the counter shows the elements of the last
                        // collection, not the sum over all.
                        tree->reads = 0;
                        lines = AXText::collect(tree, pid, kScreens, 1080, 30.0, 100000).size();
                        elements = tree->reads;
                    }
                    st.counters["elements"] = double(elements);
                    st.counters["lines"] = double(lines);
                    // The rate is elements × 1e-6 per second of one iteration, and inverting it
                    // gives microseconds per element. For 1,000 elements in 20 ms: 0.001 / 0.02 =
                    // 0.05, inverted 20 µs.
                    st.counters["us_per_element"] = benchmark::Counter(
                        double(elements) * 1e-6,
                        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
                })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->MinTime(1.0);
            // The same window with collect's default limits; a count below the unbounded one shows
            // how much of the tree they leave unread.
            benchmark::RegisterBenchmark(
                ("collect/" + title + "/default").c_str(),
                [tree, pid](benchmark::State& st) {
                    long elements = 0;
                    for (auto _ : st) {
                        tree->reads = 0;
                        benchmark::DoNotOptimize(AXText::collect(tree, pid, kScreens, 1080));
                        elements = tree->reads;
                    }
                    st.counters["elements_in_budget"] = double(elements);
                })
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->MinTime(1.0);
            started.push_back(w);
        }
    }
    // Everything is timed here, with the windows of all sizes still open, since each registered
    // benchmark reads a live process by its pid.
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
