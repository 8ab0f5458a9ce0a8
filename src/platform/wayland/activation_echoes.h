#pragma once

#include <deque>
#include <functional>

namespace zendrik::wayland {

// A press of the hot key on sway arrives twice: at once as sway's binding event, and a moment
// later as the `--activate` process the binding starts (its start alone takes tens of
// milliseconds). Whichever comes first opens the search; the other is its echo and is dropped.
// Arrivals with no partner within `window` seconds count on their own.
class ActivationEchoes {
  public:
    using Clock = std::function<double()>;  // seconds, monotonic
    explicit ActivationEchoes(double window = 3.0, Clock now = {});

    // Whether to act on a binding event / an activation from another process.
    bool fromBinding() { return arrive(bindings_, processes_); }
    bool fromProcess() { return arrive(processes_, bindings_); }

  private:
    bool arrive(std::deque<double>& mine, std::deque<double>& theirs);

    double window_;
    Clock now_;
    std::deque<double> bindings_, processes_;  // unpaired arrivals, oldest first
};

}  // namespace zendrik::wayland
