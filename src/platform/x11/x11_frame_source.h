#pragma once

#include <string>

#include "screen/frame_source.h"

namespace zendrik::x11 {

// The change watcher's frames on X11: the display rebuilt without our windows and downscaled on
// the server, at most once per minimum frame interval, and only after DAMAGE reported drawing in
// a foreign top-level window or the window stack changed. A static screen produces no frames.
// Each stream has its own connection and its own thread "zendrik.watch".
class X11FrameSource final : public FrameSourcePort {
  public:
    explicit X11FrameSource(std::string display = {}) : display_(std::move(display)) {}
    CaptureExpected<std::unique_ptr<FrameStream>> startStream(const ContentFilter& filter,
                                                              const StreamConfiguration& config,
                                                              Handlers handlers) override;

  private:
    std::string display_;
};

}  // namespace zendrik::x11
