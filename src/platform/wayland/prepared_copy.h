#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "base/image.h"

namespace zendrik::wayland {

// A copy of one output taken ahead, on a thread of its own, for the capture that asked for it.
// Each request starts a copy (after the one in progress, if any); take() hands out the copy of the
// latest request once, waiting while it is taken, so a copy never serves a request made after it
// began, nor a capture that comes too long after the request.
class PreparedCopy {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // `copy` runs on the copy's thread (null on failure); `now` defaults to the steady clock.
    PreparedCopy(std::function<std::shared_ptr<Image>()> copy, std::chrono::milliseconds life,
                 Clock now = {});
    ~PreparedCopy();
    PreparedCopy(const PreparedCopy&) = delete;
    PreparedCopy& operator=(const PreparedCopy&) = delete;

    // Starts a copy for a capture that follows.
    void request();
    // The copy of the latest request, once; null when there is none to take, the request is
    // older than the life, or the copy failed.
    std::shared_ptr<Image> take();

  private:
    void run();

    const std::function<std::shared_ptr<Image>()> copy_;
    const std::chrono::milliseconds life_;
    const Clock now_;
    std::mutex mutex_;  // guards everything below
    std::condition_variable changed_;
    bool stopped_ = false;
    std::uint64_t wanted_ = 0;  // the latest request
    std::uint64_t done_ = 0;    // the request `image_` was taken for
    bool taken_ = false;        // the latest request's copy was handed out (or given up)
    std::chrono::steady_clock::time_point askedAt_{};
    std::shared_ptr<Image> image_;
    std::thread thread_;  // last: started once the rest is ready
};

}  // namespace zendrik::wayland
