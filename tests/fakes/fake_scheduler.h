#pragma once

#include <deque>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/scheduler.h"

namespace zendrik::fakes {

// A scheduler with virtual time. Nothing runs until the test says so: runMain() drains the main
// queue, runBackground() runs queued background jobs (on the calling thread), runSerial() those of
// one serial queue, advance() moves the clock and fires due timers in time order, settle() does all
// of it until nothing is left (serial queues named in `stuck` excepted: a peer that never answers).
class FakeScheduler final : public Scheduler {
  public:
    FakeScheduler() { Scheduler::setShared(this); }
    ~FakeScheduler() override { Scheduler::setShared(nullptr); }

    void postMain(Task task) override { postMainAfter(Seconds(0), std::move(task)); }
    WorkItemPtr postMainAfter(Seconds delay, Task task) override {
        auto item = std::make_shared<WorkItem>();
        timers_.emplace(now_ + std::max(0.0, delay.count()), Timer{item, std::move(task)});
        return item;
    }
    void postBackground(Task task) override { background_.push_back(std::move(task)); }
    void postSerial(std::string_view queue, Task task) override {
        serial_[std::string(queue)].push_back(std::move(task));
    }
    double now() const override { return now_; }
    bool isMainThread() const override { return !inBackground_; }

    // Runs every main-queue task that is due now, including ones posted while running (at most
    // `limit` of them).
    int runMain(int limit = -1) {
        int ran = 0;
        while (!timers_.empty() && timers_.begin()->first <= now_ && (limit < 0 || ran < limit)) {
            auto node = timers_.extract(timers_.begin());
            if (node.mapped().item->isCancelled()) continue;
            node.mapped().task();
            ++ran;
        }
        return ran;
    }
    // Runs queued background jobs, oldest first (at most `limit`), as if on a worker thread.
    int runBackground(int limit = -1) {
        int ran = 0;
        while (!background_.empty() && (limit < 0 || ran < limit)) {
            Task t = std::move(background_.front());
            background_.pop_front();
            inBackground_ = true;
            t();
            inBackground_ = false;
            ++ran;
        }
        return ran;
    }
    // Runs the queued background job at `position` (0 = oldest) out of order; false when there is none.
    bool runBackgroundAt(std::size_t position) {
        if (position >= background_.size()) return false;
        Task t = std::move(background_[position]);
        background_.erase(background_.begin() + static_cast<std::ptrdiff_t>(position));
        inBackground_ = true;
        t();
        inBackground_ = false;
        return true;
    }
    // Runs the queued tasks of one serial queue, oldest first.
    int runSerial(std::string_view queue) {
        int ran = 0;
        for (;;) {
            auto it = serial_.find(std::string(queue));
            if (it == serial_.end() || it->second.empty()) return ran;
            Task t = std::move(it->second.front());
            it->second.pop_front();
            inBackground_ = true;
            t();
            inBackground_ = false;
            ++ran;
        }
    }
    std::size_t pendingSerial(std::string_view queue) const {
        auto it = serial_.find(std::string(queue));
        return it == serial_.end() ? 0 : it->second.size();
    }
    // Serial queues that settle() leaves alone.
    std::set<std::string, std::less<>> stuck;

    // Moves the clock forward, firing timers at their due times in order.
    void advance(double seconds) {
        double end = now_ + seconds;
        runMain();
        while (!timers_.empty() && timers_.begin()->first <= end) {
            now_ = std::max(now_, timers_.begin()->first);
            runMain();
        }
        now_ = end;
        runMain();
    }
    // Runs main and background work that is due now until both are empty.
    void settle() {
        for (;;) {
            int ran = runMain() + runBackground();
            std::vector<std::string> names;
            for (auto& [name, tasks] : serial_)
                if (!stuck.count(name)) names.push_back(name);
            for (const auto& name : names) ran += runSerial(name);
            if (ran == 0) return;
        }
    }
    std::size_t pendingBackground() const { return background_.size(); }
    std::size_t pendingTimers() const {
        std::size_t n = 0;
        for (auto& [t, timer] : timers_)
            if (!timer.item->isCancelled()) ++n;
        return n;
    }

  private:
    struct Timer {
        WorkItemPtr item;
        Task task;
    };
    double now_ = 1000.0;
    bool inBackground_ = false;
    std::multimap<double, Timer> timers_;
    std::deque<Task> background_;
    std::map<std::string, std::deque<Task>> serial_;
};

}  // namespace zendrik::fakes
