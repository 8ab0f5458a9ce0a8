#pragma once

#include <atomic>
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

// Icons by process and a window list, counting the calls.
class FakePreviewDesktop final : public PreviewDesktop {
  public:
    std::map<std::int64_t, ImagePtr> icons;
    ImagePtr browser;
    std::optional<std::vector<ListedWindow>> list = std::vector<ListedWindow>{};
    std::int64_t own = 100;
    std::atomic<int> iconCalls{0}, listCalls{0}, browserCalls{0};

    ImagePtr appIcon(std::int64_t pid, std::uint32_t) override {
        ++iconCalls;
        auto it = icons.find(pid);
        return it == icons.end() ? nullptr : it->second;
    }
    ImagePtr browserIcon() override {
        ++browserCalls;
        return browser;
    }
    std::optional<std::vector<ListedWindow>> windows() override {
        ++listCalls;
        return list;
    }
    std::int64_t ownProcessID() const override { return own; }
};

}  // namespace zendrik::fakes
