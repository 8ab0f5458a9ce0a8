#pragma once

#include <memory>

#include "screen/capture_port.h"
#include "screen/display_list.h"
#include "session/ports/session_ports.h"

namespace zendrik::app {

// The displays as Qt reports them (RandR monitors), in global points: bottom-left origin of the
// primary display, y up. The work area of each display is its visible frame.
class QtDisplayList : public DisplayList {
  public:
    explicit QtDisplayList(const DisplayListPort& port) : port_(port) {}
    std::vector<Display> displays() const override;
    Point pointerLocation() const override;
    // Height of the display at the origin, for the y flip of every adapter.
    double primaryHeight() const;

  private:
    const DisplayListPort& port_;
};

// Capture through the shared Capturer, run off the main thread, the result posted back.
class CaptureGlue : public ScreenCapture {
  public:
    explicit CaptureGlue(Scheduler& scheduler) : scheduler_(scheduler) {}
    void capture(const ScreenInfo& screen, std::function<void(CaptureResult)> done) override;
    bool isPermitted() const override;
    void requestPermission() override {}

    // The blocking form, for the one-shot scans of the command line and the menu.
    static CaptureResult captureNow(const ScreenInfo& screen);

  private:
    Scheduler& scheduler_;
};

// Text recognition: the recognition service over its engine, created on first use; without an
// engine in the build it recognises nothing.
std::unique_ptr<TextRecognizer> makeRecognizer();
// Starts the engines of the recognition pool (one per worker), in the background.
void warmUpRecognizer(TextRecognizer& recognizer);

// Accessibility text of the front application through AT-SPI.
class AccessibilityGlue : public AccessibilityText {
  public:
    AccessibilityGlue();
    bool isTrusted() const override;
    std::vector<TextLinePtr> collect(std::int64_t pid, const std::vector<ScreenInfo>& screens,
                                     double primaryHeight) override;
    void setBoundsBudget(int calls) override;

  private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

// The windows on screen from the capture adapter's snapshot, frames turned to global points; the
// class of a window from its client's WM_CLASS.
class WindowListGlue : public WindowList {
  public:
    WindowListGlue(CapturePort& port, std::function<double()> primaryHeight)
        : port_(port), primaryHeight_(std::move(primaryHeight)) {}
    std::vector<WindowInfo> windows() override;
    std::string windowClass(std::uint32_t id) override;

  private:
    CapturePort& port_;
    std::function<double()> primaryHeight_;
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
};

}  // namespace zendrik::app
