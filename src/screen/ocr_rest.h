#pragma once

#include <functional>
#include <memory>

#include "base/scheduler.h"

namespace zendrik {

// Calls `rest` on a background thread once the work it is told about has been quiet for
// `quietSeconds`, once after each stretch of work: what the work gathered (the recognition
// engines' scratch memory) is given back while nothing needs it, and nothing more is done while
// the quiet lasts.
class RestWhenQuiet {
  public:
    RestWhenQuiet(Scheduler& scheduler, double quietSeconds, std::function<void()> rest);
    // Waits for a rest that is running.
    ~RestWhenQuiet();
    RestWhenQuiet(const RestWhenQuiet&) = delete;
    RestWhenQuiet& operator=(const RestWhenQuiet&) = delete;

    // Around each piece of work, from any thread.
    void begin();
    void end();

    // The same as a scope.
    class Work {
      public:
        explicit Work(RestWhenQuiet& rest) : rest_(rest) { rest_.begin(); }
        ~Work() { rest_.end(); }
        Work(const Work&) = delete;
        Work& operator=(const Work&) = delete;

      private:
        RestWhenQuiet& rest_;
    };

  private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace zendrik
