/*
 * Runs main-queue tasks from a map ordered by monotonic due time and hands other work to a thread
 * pool and serial queues. Any thread may post: the mutex guards the map and the quit flag, and
 * each change wakes the loop in run(), which looks again for the earliest timer.
 */
#include "base/loop_scheduler.h"

namespace zendrik {

namespace {
double monotonicSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

LoopScheduler::LoopScheduler(unsigned backgroundThreads)
    : mainThread_(std::this_thread::get_id()),
      pool_(std::make_unique<ThreadPool>("zendrik.ocr", backgroundThreads)) {}

LoopScheduler::~LoopScheduler() {
    serial_.reset();
    pool_.reset();
}

void LoopScheduler::postMain(Task task) {
    postMainAfter(Seconds(0), std::move(task));
}

WorkItemPtr LoopScheduler::postMainAfter(Seconds delay, Task task) {
    auto item = std::make_shared<WorkItem>();
    {
        std::lock_guard lock(mutex_);
        // A negative delay counts as zero. Equal due times keep their insertion order.
        timers_.emplace(now() + std::max(0.0, delay.count()), Timer{item, std::move(task)});
    }
    wake_.notify_all();
    return item;
}

void LoopScheduler::postBackground(Task task) {
    pool_->post(std::move(task));
}

void LoopScheduler::postSerial(std::string_view queue, Task task) {
    serial_->post(queue, std::move(task));
}

void LoopScheduler::drainBackground() {
    // Serial queues first, so that pool work their tasks post is waited for too.
    serial_->waitIdle();
    pool_->waitIdle();
}

double LoopScheduler::now() const {
    return monotonicSeconds();
}

bool LoopScheduler::isMainThread() const {
    return std::this_thread::get_id() == mainThread_;
}

void LoopScheduler::run() {
    mainThread_ = std::this_thread::get_id();
    std::unique_lock lock(mutex_);
    // Clears any quit() made before this point.
    quit_ = false;
    while (!quit_) {
        if (timers_.empty()) {
            wake_.wait(lock);
            continue;
        }
        auto first = timers_.begin();
        double due = first->first;
        double t = now();
        if (due > t) {
            // A post may end this wait early: sleeping from 10.0 towards 12.0, a timer due at 11.0
            // is picked up next round.
            wake_.wait_for(lock, Seconds(due - t));
            continue;
        }
        Timer timer = std::move(first->second);
        timers_.erase(first);
        // A cancelled timer stays in the map until its due time, then is dropped here.
        if (timer.item->isCancelled()) continue;
        // Unlocked while the task runs, since it may itself post or call quit(), which take the
        // mutex.
        lock.unlock();
        timer.task();
        lock.lock();
    }
}

void LoopScheduler::quit() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
}

}  // namespace zendrik
