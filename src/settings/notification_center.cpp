#include "settings/notification_center.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "base/scheduler.h"

namespace zendrik {

struct ObserverToken::Entry {
    std::string name;
    Delivery delivery;
    std::function<void()> block;
    std::weak_ptr<NotificationCenter::State> center;
    // Held while the block runs and while the observer is removed, so that removal waits for a
    // running block on another thread. Recursive: a block may drop its own token.
    std::recursive_mutex running;
    bool removed = false;  // guarded by `running`

    void call() {
        std::lock_guard lock(running);
        if (!removed) block();
    }
};

struct NotificationCenter::State {
    std::mutex mutex;
    std::vector<std::shared_ptr<ObserverToken::Entry>> entries;

    void remove(const ObserverToken::Entry* entry) {
        std::lock_guard lock(mutex);
        std::erase_if(entries, [&](const auto& e) { return e.get() == entry; });
    }
};

ObserverToken::ObserverToken(ObserverToken&& other) noexcept : entry_(std::move(other.entry_)) {}

ObserverToken& ObserverToken::operator=(ObserverToken&& other) noexcept {
    if (this != &other) {
        reset();
        entry_ = std::move(other.entry_);
    }
    return *this;
}

ObserverToken::~ObserverToken() {
    reset();
}

void ObserverToken::reset() {
    auto entry = std::move(entry_);
    if (!entry) return;
    if (auto center = entry->center.lock()) center->remove(entry.get());
    // The block itself goes with the entry: it may be the one running right now (a block that
    // drops its own token).
    std::lock_guard lock(entry->running);
    entry->removed = true;
}

NotificationCenter::NotificationCenter() : state_(std::make_shared<State>()) {}

NotificationCenter::~NotificationCenter() = default;

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter* center = new NotificationCenter();  // lives as long as the process
    return *center;
}

ObserverToken NotificationCenter::addObserver(std::string name, Delivery delivery,
                                              std::function<void()> block) {
    auto entry = std::make_shared<ObserverToken::Entry>();
    entry->name = std::move(name);
    entry->delivery = delivery;
    entry->block = std::move(block);
    entry->center = state_;
    {
        std::lock_guard lock(state_->mutex);
        state_->entries.push_back(entry);
    }
    return ObserverToken(std::move(entry));
}

void NotificationCenter::post(std::string_view name) {
    std::vector<std::shared_ptr<ObserverToken::Entry>> targets;
    {
        std::lock_guard lock(state_->mutex);
        for (const auto& e : state_->entries)
            if (e->name == name) targets.push_back(e);
    }
    for (auto& e : targets) {
        if (e->delivery == Delivery::postingThread) {
            e->call();
        } else {
            std::weak_ptr<ObserverToken::Entry> weak = e;
            Scheduler::shared().postMain([weak] {
                if (auto entry = weak.lock()) entry->call();
            });
        }
    }
}

}  // namespace zendrik
