#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "screen/capture_port.h"
#include "screen/frame_source.h"

namespace zendrik::wayland {

class Connection;
class OutputCopier;
class PreparedCopy;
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
//
// A copy waits for the output's next frame, so the outputs copied one after the other for one
// search would see the last of them a few frames late, after our bar has appeared and taken the
// focus (the windows there then redraw as unfocused and no longer match what was read of them).
// So the outputs a scan names in prepareCaptures are copied at once, each on a thread and
// connection of its own, and each copy serves that scan's capture of its output, once.
class WaylandCapture final : public CapturePort {
  public:
    explicit WaylandCapture(const SwayDesktop& desktop);
    ~WaylandCapture() override;

    CaptureExpected<ShareableContentPtr> shareableContent() override;
    CaptureExpected<ImagePtr> captureImage(const ContentFilter& filter,
                                           const CaptureConfiguration& config) override;
    std::int64_t ownProcessID() const override;
    void prepareCaptures(const std::vector<std::uint32_t>& displayIDs) override;

    // How long a copy started by prepareCaptures waits for its capture.
    static constexpr std::chrono::milliseconds kPreparedLife{500};

  private:
    struct CopyLane;

    const SwayDesktop& desktop_;
    std::mutex lanesMutex_;
    std::map<std::uint32_t, std::unique_ptr<PreparedCopy>> prepared_;  // by display id, under lanesMutex_
    std::mutex mutex_;                                                 // one copy at a time on the lane below
    std::unique_ptr<CopyLane> lane_;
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
