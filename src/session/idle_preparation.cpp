/*
 * Reads displays in the background while no search is open, paced by a sliding CPU budget. A
 * watcher's report marks a display and restarts the quiet timer; check() waits for quiet and
 * budget, captures one marked display and hands the image to the idle queue, where the account
 * callback decides part by part whether reading goes on. The result returns to the main queue in
 * prepared(), which checks again or arms the release of the recognizer's means. running_ keeps
 * readings from overlapping, and both queues work on the budget and costs in Shared.
 */
#include "session/idle_preparation.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/log.h"
#include "session/pointer_pixel.h"

namespace zendrik {

// ---- CpuBudget

void CpuBudget::dropOld(double at) const {
    while (!spends_.empty() && spends_.front().first <= at - window_) spends_.pop_front();
}

// Entries are appended as reported, so callers must pass times that do not go back: dropOld() and
// whenAllows() take the front as the oldest.
void CpuBudget::spend(double at, double seconds) {
    if (seconds <= 0) return;
    std::lock_guard lock(mutex_);
    spends_.emplace_back(at, seconds);
}

// Expired entries are removed for good, so asking about a later time shortens the record for
// earlier ones. Entries later than `at` stay but are not summed.
double CpuBudget::spent(double at) const {
    std::lock_guard lock(mutex_);
    dropOld(at);
    double sum = 0;
    for (const auto& [t, s] : spends_)
        if (t <= at) sum += s;
    return sum;
}

// The answer reserves nothing: a cost counts only once spend() reports it.
bool CpuBudget::allows(double at, double cost) const {
    return spent(at) + cost <= limit();
}

// With a limit of 0.9 over 60 s, spends of 0.5 at 10 and 0.3 at 20, a cost of 0.5 asked at 30
// gives 1.3; the first spend leaves at 70, 0.8 fits, and 70 is returned.
double CpuBudget::whenAllows(double at, double cost) const {
    std::lock_guard lock(mutex_);
    dropOld(at);
    double sum = 0;
    for (const auto& [t, s] : spends_) sum += s;
    // The oldest spends leave the window one after another.
    for (const auto& [t, s] : spends_) {
        if (sum + cost <= limit()) return at;
        at = std::max(at, t + window_);
        sum -= s;
    }
    return at;
}

// ---- IdlePreparation

double IdlePreparation::Shared::estimate(int screen, double at, double megapixels) {
    double cost = megapixels * firstRate;
    if (auto found = costs.find(screen); found != costs.end()) {
        auto& recent = found->second.recent;
        while (!recent.empty() && recent.front().first <= at - budget.window()) recent.pop_front();
        // Once a display has a measured cost, the size of the part no longer counts: the dearest
        // recent part or the last one decides, whichever is larger.
        cost = found->second.last;
        for (const auto& [t, seconds] : recent) cost = std::max(cost, seconds);
    }
    return std::min(budget.limit() / 2, cost);
}

// Needs `mutex` held, like estimate(), which trims the entries added here when they leave the
// window.
void IdlePreparation::Shared::learn(int screen, double at, double seconds) {
    Costs& c = costs[screen];
    c.last = seconds;
    c.recent.emplace_back(at, seconds);
}

IdlePreparation::IdlePreparation(Ports ports, Settings& settings, Options options)
    : p_(ports), settings_(settings), options_(options), shared_(std::make_shared<Shared>(options)) {}

// The job on the idle queue is not guarded by life_, so only the stop flag reaches it. Nothing
// waits for it here: the scheduler and the recognizer it refers to must outlive it.
IdlePreparation::~IdlePreparation() {
    if (stop_) stop_->store(true);
    stopWatching();
    if (checkTimer_) checkTimer_->cancel();
    if (releaseTimer_) releaseTimer_->cancel();
}

// The observer is registered even with the setting off, so that turning it on later begins the
// watching.
void IdlePreparation::start() {
    if (started_) return;
    started_ = true;
    settingsObserver_ = settings_.observe(Delivery::mainQueue, guarded([this] { settingsChanged(); }));
    if (enabled()) begin(options_.startDelay);
}

// With a delay of 2 and a quiet time of 0.5, lastChange_ lies 1.5 s ahead, so the check after 2 s
// finds the 0.5 s of quiet it asks for.
void IdlePreparation::begin(double delay) {
    startWatching();
    for (const ScreenInfo& s : screens_) dirty_.insert(s.index);
    // Read once the delay has passed, as after a change that long ago less the quiet time.
    lastChange_ = p_.scheduler.now() + delay - options_.quiet;
    armCheck(delay);
}

// The raised epoch makes results in flight stale. running_ stays as it is: the capture or reading
// still under way clears it when it reports back, and until then no other can start.
void IdlePreparation::end() {
    ++epoch_;
    if (stop_) stop_->store(true);
    stopWatching();
    dirty_.clear();
    if (checkTimer_) checkTimer_->cancel();
    checkTimer_.reset();
}

// The state is recorded even before start(), which relies on it through enabled().
void IdlePreparation::sessionChanged(bool open) {
    if (open == open_) return;
    open_ = open;
    if (!started_) return;
    if (open) {
        // The open search reads the screen itself; what it reads stays known for the next one.
        end();
        return;
    }
    // What changed between the search's last reading and the watchers' first frame would go
    // unnoticed: every display is looked at again once, which costs the hashes of what is known.
    if (settings_.prepareSearches()) begin(options_.quiet);
}

// Whether watchers exist stands for whether the setting was on, so a notification about some other
// setting changes nothing.
void IdlePreparation::settingsChanged() {
    if (!started_ || open_) return;
    const bool want = settings_.prepareSearches();
    if (want && watchers_.empty()) {
        begin(options_.quiet);
    } else if (!want && !watchers_.empty()) {
        end();
        // If a reading is still running when this timer fires, the release is skipped and
        // prepared() arms it again.
        armRelease(0);
    }
}

void IdlePreparation::startWatching() {
    stopWatching();
    screens_.clear();
    int i = 0;
    for (const Display& d : Screens::ordered(p_.displays.displays()))
        screens_.push_back(Screens::info(i++, d));
    for (const ScreenInfo& s : screens_) {
        watchers_.push_back(p_.watchers.make(s, guarded([this](int screen, Rect) { changed(screen); })));
    }
    for (auto& w : watchers_) w->start();
    logDebug("Zendrik idle: watching " + std::to_string(screens_.size()) + " display(s)");
}

void IdlePreparation::stopWatching() {
    for (auto& w : watchers_) w->stop();
    watchers_.clear();
}

// One time serves all displays, so a change on one postpones the reading of the others too. During
// a reading only the mark and the time are kept; prepared() goes on from them.
void IdlePreparation::changed(int screen) {
    if (!enabled()) return;
    if (dirty_.insert(screen).second && !running_)
        logDebug("Zendrik idle: display " + std::to_string(screen + 1) + " changed");
    lastChange_ = p_.scheduler.now();
    if (!running_) armCheck(options_.quiet);
}

void IdlePreparation::armCheck(double delay) {
    if (checkTimer_) checkTimer_->cancel();
    checkTimer_ = p_.scheduler.postMainAfter(Scheduler::Seconds(std::max(0.0, delay)), guarded([this] {
                                                 // Cleared before check(), which may arm the next
                                                 // timer; clearing afterwards would lose that one.
                                                 checkTimer_.reset();
                                                 check();
                                             }));
}

void IdlePreparation::check() {
    if (!enabled() || running_ || dirty_.empty()) return;
    const double now = p_.scheduler.now();
    if (const double quietFor = now - lastChange_; quietFor < options_.quiet) {
        armCheck(options_.quiet - quietFor);
        return;
    }
    CpuBudget& budget = shared_->budget;
    double wanted = 0;
    {
        std::lock_guard lock(shared_->mutex);
        wanted = shared_->wanted;
    }
    // `wanted` is the estimate of the part that last failed to fit. Waiting for room for it as
    // well avoids a new capture that would stop at the same part.
    const double cost = options_.captureCost + options_.cutCost + wanted;
    if (!budget.allows(now, cost)) {
        armCheck(budget.whenAllows(now, cost) - now);
        return;
    }
    const int e = *dirty_.begin();
    // Unmarked before the capture, so a change that arrives during the reading marks the display
    // again.
    dirty_.erase(dirty_.begin());
    auto found =
        std::find_if(screens_.begin(), screens_.end(), [e](const ScreenInfo& s) { return s.index == e; });
    if (found == screens_.end()) {
        check();
        return;
    }
    const ScreenInfo screen = *found;
    running_ = true;
    if (releaseTimer_) releaseTimer_->cancel();
    // Charged before the outcome is known, so failed captures use up budget too.
    budget.spend(now, options_.captureCost);
    stats_.cpu += options_.captureCost;
    ++stats_.captures;
    const int epoch = epoch_;
    // Each reading gets a new flag, as one raised for an earlier reading must not stop this one.
    // The job keeps its own reference to it.
    stop_ = std::make_shared<std::atomic<bool>>(false);
    auto stop = stop_;
    p_.capture.capture(screen, guarded([this, epoch, screen, stop](CaptureResult result) {
                           if (epoch != epoch_ || !result.ok()) {
                               // Stale (the bar opened, the setting went off) or failed: nothing to read now.
                               running_ = false;
                               // Displays marked by begin() while the capture was in flight are
                               // taken up here. One whose capture failed is not marked again until
                               // it changes.
                               if (enabled() && !dirty_.empty()) armCheck(0);
                               return;
                           }
                           ++stats_.preparations;
                           Scheduler& scheduler = p_.scheduler;
                           TextRecognizer& ocr = p_.ocr;
                           // The job holds Shared itself and leaves `this` alone, since this
                           // object may be destroyed while a part is being read.
                           auto shared = shared_;
                           auto done = guarded([this, epoch, screen](bool finished) {
                               prepared(screen.index, finished, epoch);
                           });
                           ImagePtr image = result.image;
                           // What the next search streams first: the region under the pointer and its window.
                           const auto pointer =
                               pixelUnder(screen, p_.displays.pointerLocation(), image->width, image->height);
                           scheduler.postSerial(
                               Queues::idle, [&scheduler, &ocr, shared, stop, image, screen, pointer, done] {
                                   double reading = 0;  // megapixels of the part being read, 0 between parts
                                   // Each call settles the time spent so far and asks leave for
                                   // the next part. Time that followed a permitted part is learned
                                   // as its cost; other time is only charged. A size of 0 or less
                                   // just settles.
                                   auto account = [&scheduler, &reading, shared, stop, &screen](
                                                      double spent, double megapixels) {
                                       const double now = scheduler.now();
                                       shared->budget.spend(now, spent);
                                       // The budget's own lock is taken inside this one further
                                       // down; no budget method takes this mutex, so the order
                                       // cannot reverse.
                                       std::lock_guard lock(shared->mutex);
                                       shared->cpu += spent;
                                       if (reading > 0) shared->learn(screen.index, now, spent);
                                       reading = 0;
                                       if (megapixels <= 0) return true;
                                       if (stop->load()) return false;
                                       const double cost = shared->estimate(screen.index, now, megapixels);
                                       if (!shared->budget.allows(now, cost)) {
                                           shared->wanted = cost;
                                           return false;
                                       }
                                       shared->wanted = 0;
                                       reading = megapixels;
                                       ++shared->parts;
                                       return true;
                                   };
                                   // `account` refers to locals of this job, so it may be called
                                   // only until prepare() returns.
                                   const bool finished = ocr.prepare(*image, screen, pointer, account, *stop);
                                   scheduler.postMain([done, finished]() mutable { done(finished); });
                               });
                       }));
}

void IdlePreparation::prepared(int screen, bool finished, int epoch) {
    running_ = false;
    usedMeans_ = true;
    const int parts = stats_.parts;
    const double cpu = stats_.cpu;
    // Moves the shared totals into stats_, so the difference from the values saved above is this
    // reading's share.
    collectCpu();
    logDebug("Zendrik idle: display " + std::to_string(screen + 1) + (finished ? " prepared" : " stopped") +
             ", " + std::to_string(stats_.parts - parts) + " parts read, " +
             std::to_string(static_cast<long>(std::lround((stats_.cpu - cpu) * 1000))) + " ms CPU");
    // A stale result neither counts nor marks its display: begin() marks them all when watching
    // resumes.
    if (epoch == epoch_) {
        if (finished) {
            ++stats_.finished;
        } else {
            // Stopped by the budget: the rest of the display another time.
            dirty_.insert(screen);
        }
    }
    if (enabled() && !dirty_.empty()) {
        check();
    } else {
        armRelease(options_.release);
    }
}

// endPreparation() goes through the idle queue, behind any job already there, so it cannot cut
// into a reading. Clearing usedMeans_ keeps a later timer from releasing twice.
void IdlePreparation::armRelease(double delay) {
    if (releaseTimer_) releaseTimer_->cancel();
    releaseTimer_ = p_.scheduler.postMainAfter(Scheduler::Seconds(delay), guarded([this] {
                                                   releaseTimer_.reset();
                                                   if (running_ || !usedMeans_) return;
                                                   usedMeans_ = false;
                                                   TextRecognizer& ocr = p_.ocr;
                                                   p_.scheduler.postSerial(Queues::idle,
                                                                           [&ocr] { ocr.endPreparation(); });
                                               }));
}

// The CPU time is taken over and reset, while parts is a running total and is copied.
void IdlePreparation::collectCpu() {
    std::lock_guard lock(shared_->mutex);
    stats_.cpu += shared_->cpu;
    shared_->cpu = 0;
    stats_.parts = shared_->parts.load();
}

}  // namespace zendrik
