#pragma once

#include <chrono>
#include <future>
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
// the first call for each output.
//
// A copy waits for the output's next frame, so copies of the outputs one after the other would
// see the later outputs only after our bar has appeared and taken the focus (the windows there
// then redraw as unfocused, and what was read of them before no longer matches). So the first
// capture after a pause copies every output at once, each on a connection of its own, and the
// others' copies serve the captures asked for them right after.
class WaylandCapture final : public CapturePort {
  public:
    explicit WaylandCapture(const SwayDesktop& desktop);
    ~WaylandCapture() override;

    CaptureExpected<ShareableContentPtr> shareableContent() override;
    CaptureExpected<ImagePtr> captureImage(const ContentFilter& filter,
                                           const CaptureConfiguration& config) override;
    std::int64_t ownProcessID() const override;

    // How long a copy taken alongside another output's stays good for its own capture, and how
    // long without captures counts as a pause.
    static constexpr std::chrono::milliseconds kAlongsideLife{300};
    static constexpr std::chrono::milliseconds kPause{1000};

  private:
    struct Lane;    // one output's connection and copier
    struct Copied;  // a copy taken alongside another output's
    Lane& lane(const std::string& output);
    Copied copyOn(const std::string& output);

    const SwayDesktop& desktop_;
    std::mutex mutex_;  // one capture at a time
    std::mutex lanesMutex_;
    std::map<std::string, std::unique_ptr<Lane>> lanes_;
    std::map<std::string, std::shared_future<Copied>> alongside_;  // under mutex_
    std::chrono::steady_clock::time_point lastCapture_{};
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
