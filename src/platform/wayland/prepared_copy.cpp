/*
 * Makes an image ahead of need on its own thread and hands it out once. request raises a job
 * number and wakes run, which copies with the mutex released; take waits until that job is done.
 */
#include "platform/wayland/prepared_copy.h"

#include <pthread.h>

namespace zendrik::wayland {

PreparedCopy::PreparedCopy(std::function<std::shared_ptr<Image>()> copy, std::chrono::milliseconds life,
                           Clock now)
    : copy_(std::move(copy)),
      life_(life),
      now_(now ? std::move(now) : Clock([] { return std::chrono::steady_clock::now(); })) {
    thread_ = std::thread([this] { run(); });
    pthread_setname_np(thread_.native_handle(), "zendrik.copy");
}

PreparedCopy::~PreparedCopy() {
    {
        std::lock_guard guard(mutex_);
        stopped_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void PreparedCopy::request() {
    {
        std::lock_guard guard(mutex_);
        ++wanted_;
        taken_ = false;
        askedAt_ = now_();
    }
    changed_.notify_all();
}

std::shared_ptr<Image> PreparedCopy::take() {
    std::unique_lock lock(mutex_);
    if (taken_ || wanted_ == 0) return {};
    taken_ = true;
    // The age counts from the request, and an expired one is refused without waiting.
    if (now_() - askedAt_ > life_) return {};
    const std::uint64_t want = wanted_;
    changed_.wait(lock, [&] { return stopped_ || done_ >= want; });
    // Differs if the object is stopping or a newer request was finished in the meantime.
    if (done_ != want) return {};
    return std::move(image_);
}

void PreparedCopy::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return stopped_ || wanted_ > done_; });
        if (stopped_) return;
        // Requests made during a copy merge: after job 1, requests 2 to 4 lead to one copy,
        // numbered 4.
        const std::uint64_t job = wanted_;
        image_.reset();
        lock.unlock();
        std::shared_ptr<Image> image = copy_();
        lock.lock();
        image_ = std::move(image);
        done_ = job;
        changed_.notify_all();
    }
}

}  // namespace zendrik::wayland
