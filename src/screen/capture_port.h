#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/geometry.h"
#include "base/image.h"

namespace zendrik {

// A failure of the desktop or of the capture, with a description for the log and the status.
struct CaptureError {
    enum class Kind {
        platform,         // the desktop reported it (no display server, missing extension, ...)
        displayNotFound,  // no display of the shareable content has the requested identifier
    };
    Kind kind = Kind::platform;
    std::string description;
};

// A value or the capture error that prevented it.
template <class T>
class CaptureExpected {
  public:
    CaptureExpected(T value) : v_(std::move(value)) {}
    CaptureExpected(CaptureError error) : v_(std::move(error)) {}
    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    const T& value() const { return std::get<0>(v_); }
    T& value() { return std::get<0>(v_); }
    const T& operator*() const { return value(); }
    const T* operator->() const { return &value(); }
    const CaptureError& error() const { return std::get<1>(v_); }

  private:
    std::variant<T, CaptureError> v_;
};

// One display that can be captured.
struct ShareableDisplay {
    std::uint32_t displayID = 0;
    Rect pixels;  // where it is on the desktop, in device pixels, top-left origin
};

// One top-level window and the process that owns it.
struct ShareableWindow {
    std::uint32_t windowID = 0;
    std::int64_t processID = -1;  // -1 when the owner is not known
    Rect frame;                   // outer frame in device pixels, top-left origin
};

struct ShareableApplication {
    std::int64_t processID = -1;
};

// What may be captured right now: the displays, the on-screen top-level windows (bottom to top)
// and the applications that own them.
struct ShareableContent {
    std::vector<ShareableDisplay> displays;
    std::vector<ShareableWindow> windows;
    std::vector<ShareableApplication> applications;
};
using ShareableContentPtr = std::shared_ptr<const ShareableContent>;

// What one capture shows: a display, less the windows of the excluded applications.
struct ContentFilter {
    ShareableDisplay display;
    std::vector<std::int64_t> excludedProcessIDs;
    std::vector<std::uint32_t> exceptedWindows;  // windows kept although their application is excluded
};

struct CaptureConfiguration {
    int width = 0;  // pixels of the image
    int height = 0;
    bool showsCursor = false;
};

// The capture port. Calls block and may come from any thread, several at a time.
class CapturePort {
  public:
    virtual ~CapturePort() = default;
    // A fresh snapshot of the shareable content, desktop windows included, on-screen only.
    virtual CaptureExpected<ShareableContentPtr> shareableContent() = 0;
    // One image of what the filter shows, at the configured size.
    virtual CaptureExpected<ImagePtr> captureImage(const ContentFilter& filter,
                                                   const CaptureConfiguration& config) = 0;
    // The process id of this application.
    virtual std::int64_t ownProcessID() const = 0;
    // Images of these displays are asked for right after, one after the other, for one look at
    // the screen. A desktop whose copies each wait for the display's next frame may start them all
    // now, so that the last is not taken a few frames after the first; captureImage then returns
    // what was started here for its display, once. Each call starts over. Returns at once.
    virtual void prepareCaptures(const std::vector<std::uint32_t>& displayIDs) { (void)displayIDs; }
};

}  // namespace zendrik
