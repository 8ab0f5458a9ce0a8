/*
 * Counts the pieces of work in progress and, when the last one ends, sets a timer on the main
 * queue; if no piece has begun when it fires, the callback goes to a background thread. Timer and
 * background task hold the shared state weakly, so either may come after the object is gone and
 * then does nothing.
 */
#include "screen/ocr_rest.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace zendrik {

struct RestWhenQuiet::State {
    Scheduler& scheduler;
    double quiet;
    std::function<void()> rest;

    std::mutex mutex;
    std::condition_variable restEnded;
    unsigned active = 0;        // pieces of work running
    std::uint64_t stretch = 0;  // counts the pieces begun, so a timer knows whether work came since
    bool gathered = false;      // work since the last rest
    bool resting = false;
    bool alive = true;
    WorkItemPtr timer;

    State(Scheduler& s, double q, std::function<void()> r) : scheduler(s), quiet(q), rest(std::move(r)) {}

    // On the main queue, `quiet` after the work that was begun `seen`-th ended.
    static void check(const std::weak_ptr<State>& weak, std::uint64_t seen) {
        auto self = weak.lock();
        if (!self) return;
        {
            std::lock_guard lock(self->mutex);
            // A timer set after piece 1 carries `seen` 1; if piece 2 has begun since, `stretch` is
            // 2 and the stale timer stops here, even if cancelling it came too late.
            if (!self->alive || self->active > 0 || self->stretch != seen || !self->gathered) return;
            self->gathered = false;
        }
        self->scheduler.postBackground([weak] {
            auto s = weak.lock();
            if (!s) return;
            {
                std::lock_guard lock(s->mutex);
                // Checked under the lock that sets `resting`: the destructor either prevents this
                // rest or sees it and waits.
                if (!s->alive) return;
                s->resting = true;
            }
            // Runs without the mutex, so begin() and end() are not held up meanwhile.
            s->rest();
            {
                std::lock_guard lock(s->mutex);
                s->resting = false;
            }
            s->restEnded.notify_all();
        });
    }
};

RestWhenQuiet::RestWhenQuiet(Scheduler& scheduler, double quietSeconds, std::function<void()> rest)
    : state_(std::make_shared<State>(scheduler, quietSeconds, std::move(rest))) {}

RestWhenQuiet::~RestWhenQuiet() {
    std::unique_lock lock(state_->mutex);
    state_->alive = false;
    if (state_->timer) state_->timer->cancel();
    state_->restEnded.wait(lock, [&] { return !state_->resting; });
}

void RestWhenQuiet::begin() {
    std::lock_guard lock(state_->mutex);
    ++state_->active;
    ++state_->stretch;
    state_->gathered = true;
}

void RestWhenQuiet::end() {
    std::lock_guard lock(state_->mutex);
    // An unmatched end() leaves zero rather than wrapping the unsigned count.
    if (state_->active > 0) --state_->active;
    if (state_->active > 0 || !state_->alive) return;
    if (state_->timer) state_->timer->cancel();
    const std::uint64_t seen = state_->stretch;
    std::weak_ptr<State> weak = state_;
    state_->timer = state_->scheduler.postMainAfter(Scheduler::Seconds(state_->quiet),
                                                    [weak, seen] { State::check(weak, seen); });
}

}  // namespace zendrik
