#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "screen/capture_port.h"
#include "screen/frame_source.h"

namespace zendrik::wayland {

class Connection;
class OutputCopier;
class SwayDesktop;

// Where our own windows (the bar, the settings window) lie on an output, in the pixels of a copy
// of it, and the other windows on it bottom to top; from sway's tree (nothing without sway).
struct OutputWindows {
    std::vector<PixelRect> own;
    std::vector<PixelRect> others;
};
OutputWindows windowsOnOutput(const SwayDesktop& desktop, const std::string& output);

// The capture port on wlroots compositors: the outputs and sway's windows as the shareable
// content, and a screen copy of an output as the image. Our own windows are always in a screen
// copy: the overlay's picture at the moment of the copy is taken out again (its commits wait while
// the copy is taken), and our windows' pixels, unknown, are filled from their surroundings. The
// exclusion of applications in a filter has no other effect. Uses a connection of its own, made at
// the first call.
class WaylandCapture final : public CapturePort {
  public:
    explicit WaylandCapture(const SwayDesktop& desktop);
    ~WaylandCapture() override;

    CaptureExpected<ShareableContentPtr> shareableContent() override;
    CaptureExpected<ImagePtr> captureImage(const ContentFilter& filter,
                                           const CaptureConfiguration& config) override;
    std::int64_t ownProcessID() const override;

  private:
    const SwayDesktop& desktop_;
    std::mutex mutex_;  // one copy at a time on the connection
    std::unique_ptr<Connection> connection_;
    std::unique_ptr<OutputCopier> copier_;
};

// The change watcher's frames: one thread and connection per stream, each frame a screen copy that
// waits for damage (copy_with_damage), at most one per minimum interval, with our overlay taken out
// again; frames taken while our overlay committed a new picture, and frames whose damage lies only
// in our own windows (the bar's blinking cursor), are dropped.
class WaylandFrameSource final : public FrameSourcePort {
  public:
    explicit WaylandFrameSource(const SwayDesktop& desktop) : desktop_(desktop) {}
    CaptureExpected<std::unique_ptr<FrameStream>> startStream(const ContentFilter& filter,
                                                              const StreamConfiguration& config,
                                                              Handlers handlers) override;

  private:
    const SwayDesktop& desktop_;
};

}  // namespace zendrik::wayland
