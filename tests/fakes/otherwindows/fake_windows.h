#pragma once

#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "otherwindows/window_ports.h"

namespace zendrik::fakes {

// An ordinary window on screen whose content fills its bounds.
inline ListedWindow listedWindow(std::uint32_t id, std::int64_t pid, std::string app, Rect bounds,
                                 std::string title = {}, bool onScreen = true) {
    ListedWindow w;
    w.onScreen = onScreen;
    w.windowID = id;
    w.pid = pid;
    w.appName = std::move(app);
    w.title = std::move(title);
    w.bounds = bounds;
    w.frame = bounds;
    return w;
}

// A scripted window list. Pictures are made for the windows in `pictured`, the size of their
// frame; the first pixel carries the window id, so that the fake recogniser can tell them apart.
class FakeWindowList final : public WindowListPort {
  public:
    std::vector<ListedWindow> list;                  // front to back
    std::map<std::uint32_t, double> pictured;        // window id -> pixels per point
    std::map<std::uint32_t, std::uint32_t> content;  // window id -> a value its picture shows
    bool fails = false;
    std::int64_t own = 100;
    int listings = 0;
    std::vector<std::uint32_t> pictures;  // every picture asked for, in order
    std::function<void()> onList;         // called at every listing
    std::function<void()> onPicture;      // called at every picture asked for

    std::optional<std::vector<ListedWindow>> windows() override {
        std::lock_guard guard(mutex_);
        ++listings;
        if (onList) onList();
        if (fails) return std::nullopt;
        return list;
    }
    std::optional<WindowPicture> picture(std::uint32_t id) override {
        std::lock_guard guard(mutex_);
        pictures.push_back(id);
        if (onPicture) onPicture();
        auto it = pictured.find(id);
        if (it == pictured.end()) return std::nullopt;
        for (const ListedWindow& w : list) {
            if (w.windowID != id) continue;
            const double s = it->second > 0 ? it->second : 1;
            auto image = std::make_shared<Image>(static_cast<int>(w.frame.width * s),
                                                 static_cast<int>(w.frame.height * s));
            std::memcpy(image->bytes.data(), &id, sizeof id);
            if (auto c = content.find(id); c != content.end() && image->bytes.size() >= 8)
                std::memcpy(image->bytes.data() + 4, &c->second, sizeof c->second);
            return WindowPicture{image, w.frame, it->second};
        }
        return std::nullopt;
    }
    std::int64_t ownProcessID() const override { return own; }
    std::vector<std::uint32_t> activated;  // every window brought forward, in order
    bool activate(std::uint32_t id) override {
        std::lock_guard guard(mutex_);
        activated.push_back(id);
        return true;
    }

    static std::uint32_t idOf(const Image& image) {
        std::uint32_t id = 0;
        std::memcpy(&id, image.bytes.data(), sizeof id);
        return id;
    }

  private:
    std::mutex mutex_;
};

// Recognition and accessibility text by window id and process id.
class FakeWindowText final : public WindowTextPort {
  public:
    // Lines recognised in a window's picture: text and box (fractions of the picture, bottom-left).
    std::map<std::uint32_t, std::vector<std::pair<std::string, Rect>>> recognised;
    std::map<std::int64_t, std::vector<std::string>> accessible;  // by pid
    struct Recognition {
        std::uint32_t id;
        int rows, width, height;
        double scale;  // the pixels per point recognition was told
    };
    std::vector<Recognition> recognitions;
    std::vector<std::tuple<std::int64_t, std::string, Rect>> axReads;

    std::vector<TextLinePtr> recognizeDetailed(const Image& image, const ScreenInfo& screen,
                                               int rows) override {
        std::lock_guard guard(mutex_);
        const std::uint32_t id = FakeWindowList::idOf(image);
        recognitions.push_back({id, rows, image.width, image.height, screen.scale});
        std::vector<TextLinePtr> out;
        for (const auto& [text, box] : recognised[id])
            out.push_back(TextLine::make(text, screen.toGlobal(box), 0, TextLine::Source::ocr, {}));
        return out;
    }
    std::vector<std::string> allText(std::int64_t pid, const std::string& title, const Rect& frame, double,
                                     int) override {
        std::lock_guard guard(mutex_);
        axReads.emplace_back(pid, title, frame);
        auto it = accessible.find(pid);
        return it == accessible.end() ? std::vector<std::string>{} : it->second;
    }

  private:
    std::mutex mutex_;
};

}  // namespace zendrik::fakes
