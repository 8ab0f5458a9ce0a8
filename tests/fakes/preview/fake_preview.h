/*
 * Stands in for the preview's view and its icon lookups. Both show() and clear() append to one
 * history, and the accessors read its newest entry, so a test can assert the latest state or walk
 * the whole sequence. The icon functions answer from fields the test fills in and count how often
 * they are asked.
 */
#pragma once

#include <map>
#include <optional>
#include <vector>

#include "preview/preview_sources.h"
#include "preview/preview_view.h"

namespace zendrik::fakes {

// Records what the preview was asked to show.
class FakePreviewView final : public PreviewView {
  public:
    struct Call {
        std::optional<Location> location;
        std::optional<Body> body;  // none: clear()
    };
    std::vector<Call> calls;

    void show(const std::optional<Location>& location, const Body& body) override {
        calls.push_back({location, body});
    }
    void clear() override { calls.push_back({std::nullopt, std::nullopt}); }

    // Needs at least one recorded call, as back() on an empty vector is undefined; the accessors
    // below check for that first.
    const Call& last() const { return calls.back(); }
    bool cleared() const { return !calls.empty() && !calls.back().body; }
    const Picture* picture() const {
        return calls.empty() || !calls.back().body ? nullptr : std::get_if<Picture>(&*calls.back().body);
    }
    const Text* text() const {
        return calls.empty() || !calls.back().body ? nullptr : std::get_if<Text>(&*calls.back().body);
    }
    std::string locationText() const {
        return calls.empty() || !calls.back().location ? std::string() : calls.back().location->text;
    }
};

// Icons by process, counting the calls, as PreviewIcons.
struct FakePreviewIcons {
    std::map<std::int64_t, ImagePtr> applications;
    ImagePtr browser;
    int applicationCalls = 0, browserCalls = 0;

    // Both functions capture `this`, so this object has to outlive them.
    PreviewIcons icons() {
        return {[this](std::int64_t pid, std::uint32_t) {
                    ++applicationCalls;
                    auto it = applications.find(pid);
                    return it == applications.end() ? nullptr : it->second;
                },
                [this] {
                    ++browserCalls;
                    return browser;
                }};
    }
};

}  // namespace zendrik::fakes
