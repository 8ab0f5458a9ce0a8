#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/image.h"
#include "screen/screen_info.h"

namespace zendrik {

// Why a capture produced no image.
struct CaptureFailure {
    enum class Kind {
        refused,  // the desktop does not allow this process to read the screen
        failed,   // anything else: display gone, server error, ...
    };
    Kind kind = Kind::failed;
    std::string description;  // for the log line
};

// The outcome of one capture: an image or a failure.
struct CaptureResult {
    ImagePtr image;
    std::optional<CaptureFailure> failure;

    static CaptureResult of(ImagePtr img) { return {std::move(img), std::nullopt}; }
    static CaptureResult refused(std::string why) {
        return {nullptr, CaptureFailure{CaptureFailure::Kind::refused, std::move(why)}};
    }
    static CaptureResult failed(std::string why) {
        return {nullptr, CaptureFailure{CaptureFailure::Kind::failed, std::move(why)}};
    }
    bool ok() const { return image != nullptr && !failure; }
};

// Still images of one display without Zendrik's own windows (bar, overlays).
class ScreenCapture {
  public:
    virtual ~ScreenCapture() = default;

    // Captures the display at its full pixel resolution (frame × scale), cursor not shown. Called
    // on the main thread by every full and band scan; `done` must run later on the main queue
    // (through the Scheduler), never inside this call.
    virtual void capture(const ScreenInfo& screen, std::function<void(CaptureResult)> done) = 0;
    // The same, and `taken` gets the image as soon as it is taken, on a thread other than the main
    // one where the capture allows it, before `done` is posted: work on the image need not wait
    // for the main thread. `taken` must return quickly (post the work). By default it runs on the
    // main thread just before `done`.
    virtual void captureThen(const ScreenInfo& screen, std::function<void(const ImagePtr&)> taken,
                             std::function<void(CaptureResult)> done) {
        capture(screen, [taken = std::move(taken), done = std::move(done)](CaptureResult result) mutable {
            if (result.ok() && taken) taken(result.image);
            done(std::move(result));
        });
    }
    // The displays are captured next, for one look at the screen (called before their captures,
    // on the main thread): a desktop may start copying them all at once. Does nothing by default.
    virtual void willCaptureTogether(const std::vector<ScreenInfo>& screens) { (void)screens; }
    // Whether this process may read the screen. Called on the main thread after a failed capture
    // and when a finished scan found no text at all.
    virtual bool isPermitted() const = 0;
    // Asks the user for the permission (may do nothing where none is needed). Called after a
    // refused capture.
    virtual void requestPermission() = 0;
};

}  // namespace zendrik
