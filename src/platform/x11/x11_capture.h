#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "screen/capture_port.h"

namespace zendrik::x11 {

class Connection;
class DisplayRebuilder;

// The capture port on X11: the monitors (RandR; a monitor's identifier is its name atom) and the
// top-level windows with their owners (X-Resource) as the shareable content, and a display
// rebuilt from the other windows' pictures as the image.
class X11Capture final : public CapturePort {
  public:
    // Connects to `display` (DISPLAY when empty). A failure shows in every call's error.
    explicit X11Capture(const std::string& display = {});
    ~X11Capture() override;

    CaptureExpected<ShareableContentPtr> shareableContent() override;
    CaptureExpected<ImagePtr> captureImage(const ContentFilter& filter,
                                           const CaptureConfiguration& config) override;
    std::int64_t ownProcessID() const override;

  private:
    std::optional<CaptureError> unusable() const;

    std::mutex mutex_;  // one request sequence at a time on the connection and its buffers
    std::unique_ptr<Connection> connection_;
    std::unique_ptr<DisplayRebuilder> rebuilder_;
};

}  // namespace zendrik::x11
