#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace zendrik {

class NotificationCenter;

// Keeps one observer registered. Dropping the token (or calling reset()) unregisters it; once
// reset() has returned the block is not called again, not even for a delivery already queued on
// the main queue. Move-only.
class ObserverToken {
  public:
    ObserverToken() = default;
    ObserverToken(ObserverToken&& other) noexcept;
    ObserverToken& operator=(ObserverToken&& other) noexcept;
    ObserverToken(const ObserverToken&) = delete;
    ObserverToken& operator=(const ObserverToken&) = delete;
    ~ObserverToken();

    void reset();
    explicit operator bool() const { return static_cast<bool>(entry_); }

    struct Entry;

  private:
    friend class NotificationCenter;
    explicit ObserverToken(std::shared_ptr<Entry> entry) : entry_(std::move(entry)) {}
    std::shared_ptr<Entry> entry_;
};

// Where an observer's block runs.
enum class Delivery {
    // Synchronously, on the thread that posts, before post() returns.
    postingThread,
    // On the main queue of the installed Scheduler, after the tasks already queued there.
    mainQueue,
};

// The app's own notification centre: named notifications without object or payload.
// Safe to use from any thread.
class NotificationCenter {
  public:
    NotificationCenter();
    ~NotificationCenter();
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    // The centre of the process, used by Settings::shared().
    static NotificationCenter& defaultCenter();

    [[nodiscard]] ObserverToken addObserver(std::string name, Delivery delivery, std::function<void()> block);

    // Calls every observer registered for `name` (those with mainQueue delivery later, on the main
    // queue). Observers added or removed by a block take effect from the next post.
    void post(std::string_view name);

    struct State;

  private:
    std::shared_ptr<State> state_;
};

}  // namespace zendrik
