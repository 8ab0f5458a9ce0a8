/*
 * Pairs arrivals from two sources, keeping the times of the unpaired ones in a queue for each
 * source.
 */
#include "platform/wayland/activation_echoes.h"

#include <chrono>

namespace zendrik::wayland {

ActivationEchoes::ActivationEchoes(double window, Clock now) : window_(window), now_(std::move(now)) {
    if (!now_)
        now_ = [] {
            return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        };
}

bool ActivationEchoes::arrive(std::deque<double>& mine, std::deque<double>& theirs) {
    const double now = now_();
    for (auto* q : {&mine, &theirs})
        while (!q->empty() && now - q->front() > window_) q->pop_front();
    // With a window of 3, a binding at 10.0 is queued and acted on; a process at 10.2 removes it
    // and returns false, while one at 13.5 finds it expired.
    if (!theirs.empty()) {
        theirs.pop_front();  // the partner of an arrival already acted on
        return false;
    }
    mine.push_back(now);
    return true;
}

}  // namespace zendrik::wayland
