#include "platform/x11/x11_capture.h"

#include <unistd.h>

#include <set>

#include "platform/x11/display_rebuild.h"
#include "platform/x11/xcb_handles.h"

namespace zendrik::x11 {

X11Capture::X11Capture(const std::string& display)
    : connection_(std::make_unique<Connection>(display)),
      rebuilder_(std::make_unique<DisplayRebuilder>(*connection_)) {}

X11Capture::~X11Capture() = default;

std::optional<CaptureError> X11Capture::unusable() const {
    if (!rebuilder_->error().empty()) return CaptureError{CaptureError::Kind::platform, rebuilder_->error()};
    if (!connection_->ok())
        return CaptureError{CaptureError::Kind::platform, "the connection to the X display was lost"};
    return std::nullopt;
}

CaptureExpected<ShareableContentPtr> X11Capture::shareableContent() {
    std::lock_guard guard(mutex_);
    if (auto e = unusable()) return *e;
    auto content = std::make_shared<ShareableContent>();
    content->displays = rebuilder_->monitors();
    std::set<std::int64_t> pids;
    for (const TopLevel& t : rebuilder_->topLevels()) {
        if (!t.viewable) continue;
        content->windows.push_back(
            {t.window, t.pid, Rect(t.x, t.y, static_cast<double>(t.width), static_cast<double>(t.height))});
        if (t.pid >= 0 && pids.insert(t.pid).second) content->applications.push_back({t.pid});
    }
    if (auto e = unusable()) return *e;
    return ShareableContentPtr(std::move(content));
}

CaptureExpected<ImagePtr> X11Capture::captureImage(const ContentFilter& filter,
                                                   const CaptureConfiguration& config) {
    std::lock_guard guard(mutex_);
    if (auto e = unusable()) return *e;
    // The monitor may have moved or gone since the snapshot: take its current place.
    Rect area = filter.display.pixels;
    bool found = false;
    for (const auto& m : rebuilder_->monitors()) {
        if (m.displayID == filter.display.displayID) {
            area = m.pixels;
            found = true;
        }
    }
    if (!found) return CaptureError{CaptureError::Kind::platform, "the display is gone"};
    return rebuilder_->capture(area, filter.excludedProcessIDs, config.width, config.height);
}

std::int64_t X11Capture::ownProcessID() const {
    return getpid();
}

}  // namespace zendrik::x11
