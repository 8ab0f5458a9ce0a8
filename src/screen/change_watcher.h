#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/geometry.h"
#include "screen/capturer.h"
#include "screen/frame_source.h"
#include "screen/screen_info.h"

namespace zendrik {
class Scheduler;
}

namespace zendrik::screen {

// Watches one display through a small, slow stream of frames and tells its owner, on the main
// queue, which part of the display changed. Compares the green byte of every pixel with the
// previous frame; a report needs at least 4 pixels that moved by more than 10. Each pixel of the
// quarter-size frame is the mean of 4 × 4 display pixels, so one digit of a clock that turns moves
// 7 to 12 of them: sparser samples (every third pixel of every third row, 8 of them) missed such
// changes entirely and left the old reading searchable.
class ChangeWatcher {
  public:
    // The display's index and the changed region in display fractions, y from the top edge down.
    using OnChange = std::function<void(int screen, Rect region)>;

    struct Dependencies {
        Capturer* capturer = nullptr;  // for the content filter
        FrameSourcePort* frames = nullptr;
        Scheduler* scheduler = nullptr;  // main queue for reports, background for the set-up
    };

    // With the shared capturer, the installed frame source and the shared scheduler.
    ChangeWatcher(ScreenInfo screen, OnChange onChange);
    ChangeWatcher(ScreenInfo screen, OnChange onChange, Dependencies dependencies);
    ~ChangeWatcher();
    ChangeWatcher(const ChangeWatcher&) = delete;
    ChangeWatcher& operator=(const ChangeWatcher&) = delete;

    // Starts watching in the background and returns at once.
    void start();
    // Stops the stream, also one still starting; no report reaches onChange afterwards.
    void stop();

    const ScreenInfo& screen() const;

    // The frame source the application installed at start-up.
    static void setFrameSource(FrameSourcePort* frames);
    // A quarter of the display in points, at least 64 × 64, at most 4 frames a second, BGRA.
    static StreamConfiguration configuration(const ScreenInfo& screen);

    static constexpr int sampleStep = 1;  // every pixel of every row
    static constexpr int minimumChangedSamples = 4;
    static constexpr int sampleThreshold = 10;

    struct Diff {
        int count = 0;
        Rect region;  // display fractions, y from the top; the null rectangle when count is 0
    };

  private:
    friend struct ChangeWatcherProbe;
    struct State;

    // Compares a frame with the previous one; nothing for the first frame, a frame of another
    // size or one without pixels.
    static std::optional<Diff> diff(State& state, const StreamFrame& frame);
    static void handleFrame(const std::shared_ptr<State>& state, const StreamFrame& frame);

    std::shared_ptr<State> state_;
};

}  // namespace zendrik::screen
