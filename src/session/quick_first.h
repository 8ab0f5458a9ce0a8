#pragma once

#include <functional>
#include <vector>

namespace zendrik {

// The displays of one scan, as their captures come back: the detailed pass of each waits until every
// display's quick pass has been handed to the recognition pool (or its capture failed), so that the
// pool, which serves quick pieces ahead of detailed ones, starts every quick pass before any detailed
// pass on any number of workers. Main thread only.
class QuickFirst {
  public:
    explicit QuickFirst(int displays) : waiting_(displays) {}

    // One display's quick pass has been posted, or it has none (a failed or stale capture: `detailed`
    // empty). `detailed` posts its detailed pass; it runs now if this was the last display, else with
    // the last one's.
    void arrived(std::function<void()> detailed) {
        if (detailed) held_.push_back(std::move(detailed));
        if (--waiting_ > 0) return;
        auto held = std::move(held_);
        held_.clear();
        for (auto& post : held) post();
    }

  private:
    int waiting_;
    std::vector<std::function<void()>> held_;
};

}  // namespace zendrik
