/*
 * Answers a capturer from plain fields: a test edits content or sets an error, and the next call
 * returns it. Calls are counted before an error is returned, so failed ones show up too.
 */
#pragma once

#include <atomic>
#include <mutex>

#include "screen/capture_port.h"

namespace zendrik::fakes {

// A desktop whose content and images the test scripts; counts what it was asked.
class FakeCapturePort final : public CapturePort {
  public:
    std::int64_t pid = 4242;
    ShareableContent content;
    std::optional<CaptureError> contentError;
    std::optional<CaptureError> imageError;
    bool emptyImage = false;
    std::atomic<int> fetches{0};
    std::vector<std::pair<ContentFilter, CaptureConfiguration>> captures;

    CaptureExpected<ShareableContentPtr> shareableContent() override {
        ++fetches;
        if (contentError) return *contentError;
        // Hands out a copy, so a later addDisplay does not alter a snapshot already given away.
        return std::make_shared<const ShareableContent>(content);
    }
    CaptureExpected<ImagePtr> captureImage(const ContentFilter& f, const CaptureConfiguration& c) override {
        // Keeps the list whole when captures run on several threads at once; fetches is atomic for
        // the same reason.
        std::lock_guard guard(mutex_);
        captures.emplace_back(f, c);
        if (imageError) return *imageError;
        if (emptyImage) return ImagePtr(std::make_shared<Image>());
        return ImagePtr(std::make_shared<Image>(c.width, c.height));
    }
    std::int64_t ownProcessID() const override { return pid; }

    void addDisplay(std::uint32_t id) { content.displays.push_back({id, Rect{0, 0, 1920, 1080}}); }
    void listOwnApp() {
        content.applications.push_back({pid});
        content.windows.push_back({77, pid});
    }

  private:
    std::mutex mutex_;
};

}  // namespace zendrik::fakes
