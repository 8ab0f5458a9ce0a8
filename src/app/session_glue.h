#pragma once

#include <memory>

#include "platform/atspi/atspi_tree.h"
#include "platform/x11/qt_display_list.h"
#include "screen/ax_text_tree.h"
#include "screen/capture_port.h"
#include "screen/display_list.h"
#include "session/ports/session_ports.h"

namespace zendrik::app {

// The displays as Qt reports them (RandR monitors), in global points: bottom-left origin of the
// primary display, y up. The work area of each display is its visible frame, less the panels'
// struts where the desktop declares them.
class QtDisplayList : public DisplayList {
  public:
    explicit QtDisplayList(const x11::QtDisplayList& port) : port_(port) {}
    std::vector<Display> displays() const override;
    Point pointerLocation() const override;
    // The flip height of every adapter: the top edge of the primary display.
    double primaryHeight() const override;
    // Root pixels ↔ global points (any thread).
    std::shared_ptr<const x11::DesktopGeometry> geometry() const { return port_.geometry(); }

  private:
    const x11::QtDisplayList& port_;
};

// Capture through the shared Capturer, run off the main thread, the result posted back.
class CaptureGlue : public ScreenCapture {
  public:
    explicit CaptureGlue(Scheduler& scheduler) : scheduler_(scheduler) {}
    void capture(const ScreenInfo& screen, std::function<void(CaptureResult)> done) override;
    // `taken` runs on the capture queue's thread.
    void captureThen(const ScreenInfo& screen, std::function<void(const ImagePtr&)> taken,
                     std::function<void(CaptureResult)> done) override;
    void willCaptureTogether(const std::vector<ScreenInfo>& screens) override;
    bool isPermitted() const override;
    void requestPermission() override {}

    // The blocking form, for the one-shot scans of the command line and the menu.
    static CaptureResult captureNow(const ScreenInfo& screen);

  private:
    Scheduler& scheduler_;
};

// Text recognition: the recognition service over its engine, created on first use; without an
// engine in the build it recognises nothing. Once recognition has been quiet for a moment, the
// engines give back the memory they gathered, in the background of `scheduler`.
std::unique_ptr<TextRecognizer> makeRecognizer(Scheduler& scheduler);
// Starts the engines of the recognition pool (one per worker), in the background.
void warmUpRecognizer(TextRecognizer& recognizer);

// Accessibility text of the front application through AT-SPI.
class AccessibilityGlue : public AccessibilityText {
  public:
    // `toPoints` turns the rectangles applications report (root pixels) into top-left points.
    // `windowOrigin`: where applications report positions relative to their windows (Wayland).
    explicit AccessibilityGlue(std::function<Rect(const Rect&)> toPoints = {},
                               AXWindowOrigin windowOrigin = {});
    bool isTrusted() const override;
    std::vector<TextLinePtr> collect(std::int64_t pid, const std::vector<ScreenInfo>& screens,
                                     double primaryHeight) override;
    void setBoundsBudget(int calls) override;
    // The accessibility tree it reads, in top-left points (none where the bus is unusable).
    std::shared_ptr<AXTree> tree() const;
    // The same applications with their positions in root pixels, as the window list has them.
    std::shared_ptr<AXTree> pixelTree() const;

  private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

// The windows on screen from the capture adapter's snapshot, frames turned to global points; the
// class of a window from its client's WM_CLASS.
class WindowListGlue : public WindowList {
  public:
    // `toGlobal` turns a frame in root pixels into global points (any thread).
    WindowListGlue(CapturePort& port, std::function<Rect(const Rect&)> toGlobal)
        : port_(port), toGlobal_(std::move(toGlobal)) {}
    std::vector<WindowInfo> windows() override;
    std::string windowClass(std::uint32_t id) override;

  private:
    CapturePort& port_;
    std::function<Rect(const Rect&)> toGlobal_;
};

// One change watcher per display.
class WatchersGlue : public ChangeWatchers {
  public:
    std::unique_ptr<ChangeWatcher> make(const ScreenInfo& screen, ChangeCallback onChange) override;
};

// Browser tabs through the companion extension's bridge.
class BrowserGlue : public BrowserTabs {
  public:
    BrowserTabsResult search(const std::string& query, bool wordStart, bool caseSensitive) override;
    void open(const BrowserTab& tab, const std::string& query) override;
    std::optional<BrowserTabDetails> details(const BrowserTab& tab, const std::string& query, bool wordStart,
                                             bool caseSensitive) override;
};

// An icon decoded from encoded bytes (PNG, ICO, ...), at most `maxSide` pixels a side, alpha not
// premultiplied; none when the bytes are no image (or one larger than 4096 pixels a side). Any thread.
ImagePtr iconFromBytes(const std::vector<std::uint8_t>& bytes, int maxSide = 64);

}  // namespace zendrik::app
