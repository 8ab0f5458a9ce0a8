#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "screen/capture_port.h"
#include "screen/screen_info.h"

namespace zendrik {

// Still images of one display without the application's own windows. Keeps the shareable
// content for a minute so that repeated captures do not ask the desktop again.
class Capturer {
  public:
    using Clock = std::function<double()>;  // seconds, monotonic

    // The failures of the capturer itself (the desktop's own failures are passed on as they are).
    struct Failure {
        static constexpr CaptureError::Kind displayNotFound = CaptureError::Kind::displayNotFound;
    };

    // Cache lifetime in seconds.
    static constexpr double cacheLifetime = 60;

    // The instance of the application; set its port once at start-up with setPort().
    static Capturer& shared();

    // A capturer over the port; `now` defaults to a steady clock.
    explicit Capturer(CapturePort* port = nullptr, Clock now = {});
    Capturer(const Capturer&) = delete;
    Capturer& operator=(const Capturer&) = delete;

    void setPort(CapturePort* port);

    // Drops the cached snapshot; the next use fetches again. Called when the displays change.
    void invalidate();

    // A filter for the display. With requireOwnApp, a snapshot that does not list this
    // application is refreshed once; with excludeOwnApp, the application's windows are left out.
    CaptureExpected<ContentFilter> filter(const ScreenInfo& screen, bool requireOwnApp, bool excludeOwnApp);

    // An image of the display at its full pixel size (frame × scale, truncated), cursor not shown.
    CaptureExpected<ImagePtr> capture(const ScreenInfo& screen, bool requireOwnApp = false,
                                      bool excludeOwnApp = true);

    // The displays' images are asked for next, together (see CapturePort::prepareCaptures).
    void prepare(const std::vector<ScreenInfo>& screens);

    // Captures once and forgets the result and any error, so that the first real capture is fast.
    void warmUp(const ScreenInfo& screen);

  private:
    CaptureExpected<ShareableContentPtr> content(bool refresh);

    CapturePort* port_;
    Clock now_;

    std::mutex lock_;  // guards the two below
    ShareableContentPtr cached_;
    double cachedAt_;
};

}  // namespace zendrik
