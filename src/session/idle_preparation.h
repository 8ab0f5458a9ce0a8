#pragma once

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "base/scheduler.h"
#include "screen/screen_info.h"
#include "session/ports/change_watcher.h"
#include "session/ports/display_list.h"
#include "session/ports/screen_capture.h"
#include "session/ports/text_recognizer.h"
#include "settings/settings.h"

namespace zendrik {

// CPU time allowed as a share of one core averaged over a sliding window: in any `window` seconds
// the spends sum to at most share × window (a spend is counted at the moment it is reported).
// Thread-safe.
class CpuBudget {
  public:
    CpuBudget(double share, double window) : share_(share), window_(window) {}

    double limit() const { return share_ * window_; }
    double window() const { return window_; }
    void spend(double at, double seconds);
    // What was spent in (at − window, at].
    double spent(double at) const;
    // Whether `cost` more, spent at `at`, keeps every window within the limit.
    bool allows(double at, double cost) const;
    // The earliest time from `at` on when `cost` more is allowed.
    double whenAllows(double at, double cost) const;

  private:
    void dropOld(double at) const;

    double share_;
    double window_;
    mutable std::mutex mutex_;
    mutable std::deque<std::pair<double, double>> spends_;  // (time, seconds), oldest first
};

// Keeps the screen's text warm between searches. While the search bar is closed, a change watcher
// per display marks the displays that change; once the screen has been quiet for a moment, each
// marked display is captured and the parts of it that recognition does not know yet are read on
// the idle queue (whose thread runs only when the machine has nothing else to do), within a CPU
// budget, so that the next search finds them known. Opening the bar stops the watchers and any
// reading between two parts: the open search takes over. Nothing is kept but what the recognizer
// keeps in memory. The setting prepareSearches turns it off. Main thread only.
class IdlePreparation {
  public:
    struct Options {
        double quiet = 0.5;    // seconds without a change before a display is read
        double share = 0.015;  // of one core, averaged over `window` seconds
        double window = 60;
        double captureCost = 0.01;  // CPU seconds charged for a capture and its hand-over
        double cutCost = 0.03;      // room kept for cutting a display into parts and hashing them
        // What a part is expected to cost, per megapixel, before any part of its display was
        // measured; afterwards the dearest part measured on that display within the window (or the
        // last one), so that a part is read only when even that much fits. A display tends to
        // change in the same parts again (a clock, a terminal), and small parts cost far more per
        // pixel than large ones.
        double secondsPerMegapixel = 4;
        double startDelay = 2;  // after start(), before every display is read once
        // Seconds without work before the recognizer lets go of its means (an engine of about 25 MB,
        // which takes a few tenths of a CPU second to build again).
        double release = 300;
    };
    struct Ports {
        Scheduler& scheduler;
        DisplayList& displays;
        ScreenCapture& capture;
        ChangeWatchers& watchers;
        TextRecognizer& ocr;
    };
    struct Stats {
        int captures = 0;
        int preparations = 0;  // readings started on the idle queue
        int finished = 0;      // of those, the ones that knew every part at the end
        int parts = 0;         // parts the recognizer was allowed to read
        double cpu = 0;        // CPU seconds reported, captures included
    };

    IdlePreparation(Ports ports, Settings& settings, Options options);
    IdlePreparation(Ports ports, Settings& settings) : IdlePreparation(ports, settings, Options{}) {}
    ~IdlePreparation();
    IdlePreparation(const IdlePreparation&) = delete;
    IdlePreparation& operator=(const IdlePreparation&) = delete;

    // Starts watching and, after a moment, reads every display once.
    void start();
    // The search bar opened (true) or closed (false): the open search takes over; once it has
    // closed, every display is looked at once more and then watched again.
    void sessionChanged(bool open);

    const Stats& stats() const { return stats_; }
    const CpuBudget& budget() const { return shared_->budget; }
    bool isWatching() const { return !watchers_.empty(); }
    // Nothing marked, nothing being read.
    bool isIdle() const { return dirty_.empty() && !running_; }

  private:
    // What the main queue and the idle queue share.
    struct Shared {
        explicit Shared(const Options& o) : budget(o.share, o.window), firstRate(o.secondsPerMegapixel) {}
        CpuBudget budget;
        std::atomic<int> parts{0};
        std::mutex mutex;
        double cpu = 0;     // reported by the idle queue, not yet added to stats_
        double wanted = 0;  // what the part that did not fit would have cost
        double firstRate;
        struct Costs {
            double last = 0;                               // CPU seconds of the last part
            std::deque<std::pair<double, double>> recent;  // (time, CPU seconds) in the window
        };
        std::map<int, Costs> costs;  // by display
        // The expected cost of a part of `megapixels` of a display, at most half the limit (so that
        // it fits eventually). Under `mutex`.
        double estimate(int screen, double at, double megapixels);
        void learn(int screen, double at, double seconds);
    };

    bool enabled() const { return started_ && !open_ && settings_.prepareSearches(); }
    void settingsChanged();
    // Watches every display and reads each once after `delay`; end() stops watching and reading.
    void begin(double delay);
    void end();
    void startWatching();
    void stopWatching();
    void changed(int screen);
    // Runs when the screen may have been quiet long enough: starts the next reading or waits.
    void check();
    void armCheck(double delay);
    void prepared(int screen, bool finished, int epoch);
    void armRelease(double delay);
    void collectCpu();
    template <class F>
    auto guarded(F f) {
        return [weak = std::weak_ptr<bool>(life_), f = std::move(f)](auto&&... args) mutable {
            if (weak.lock()) f(std::forward<decltype(args)>(args)...);
        };
    }

    Ports p_;
    Settings& settings_;
    Options options_;
    std::shared_ptr<bool> life_ = std::make_shared<bool>(true);
    std::shared_ptr<Shared> shared_;
    ObserverToken settingsObserver_;
    bool started_ = false;
    bool open_ = false;
    int epoch_ = 0;  // raised whenever work in flight becomes stale (bar opened, setting off)
    std::vector<ScreenInfo> screens_;
    std::vector<std::unique_ptr<ChangeWatcher>> watchers_;
    std::set<int> dirty_;
    bool running_ = false;
    std::shared_ptr<std::atomic<bool>> stop_;  // of the reading in flight
    bool usedMeans_ = false;                   // the recognizer read something since it last let go
    double lastChange_ = -1e9;
    WorkItemPtr checkTimer_;
    WorkItemPtr releaseTimer_;
    Stats stats_;
};

}  // namespace zendrik
