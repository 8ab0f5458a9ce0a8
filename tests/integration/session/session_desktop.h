// A search session on the private test desktop, in the test process: the real capture, recognition
// and change watchers, with recorded views. The test's own thread is the main queue (LoopScheduler).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/loop_scheduler.h"
#include "fakes/session/session_fakes.h"
#include "harness/test_desktop.h"
#include "platform/x11/x11_capture.h"
#include "platform/x11/x11_frame_source.h"
#include "screen/capturer.h"
#include "screen/change_watcher.h"
#include "screen/ocr.h"
#include "screen/tesseract/tesseract_engine.h"
#include "session/scan_once.h"
#include "session/search_controller.h"

namespace zendrik::testing {

// Captures through the shared capturer on the capture queue, as the application does.
class DesktopCapture final : public ScreenCapture {
  public:
    explicit DesktopCapture(Scheduler& s) : s_(s) {}
    void capture(const ScreenInfo& screen, std::function<void(CaptureResult)> done) override {
        s_.postSerial(Queues::capture, [this, screen, done = std::move(done)]() mutable {
            auto r = Capturer::shared().capture(screen, false, true);
            CaptureResult result =
                r.ok() ? CaptureResult::of(r.value()) : CaptureResult::failed(r.error().description);
            s_.postMain([done = std::move(done), result] { done(result); });
        });
    }
    bool isPermitted() const override { return true; }
    void requestPermission() override {}

  private:
    Scheduler& s_;
};

// Tesseract behind the recognition service; counts the band rescans.
class DesktopRecognizer final : public TextRecognizer {
  public:
    DesktopRecognizer() = default;
    explicit DesktopRecognizer(OCR::Options options) : ocr(std::make_shared<TesseractEngine>(), options) {}
    OCR ocr{std::make_shared<TesseractEngine>()};
    std::atomic<int> bands{0};
    bool prepare(const Image& i, const ScreenInfo& s, std::optional<PixelPoint> pointer,
                 const Account& account, const std::atomic<bool>& stop) override {
        return ocr.prepare(
            i, s, pointer, [&](const PixelRect& r) { return account(0, r.width * r.height * 1e-6); }, &stop);
    }
    void endPreparation() override { ocr.releaseThread(); }
    std::vector<TextLinePtr> recognize(const Image& i, const ScreenInfo& s) override {
        return ocr.recognize(i, s);
    }
    std::vector<TextLinePtr> recognizeDetailed(const Image& i, const ScreenInfo& s, int rows) override {
        return ocr.recognizeDetailed(i, s, rows);
    }
    std::vector<TextLinePtr> recognizeBand(const Image& i, const ScreenInfo& s, double top,
                                           double bottom) override {
        ++bands;
        return ocr.recognizeBand(i, s, top, bottom);
    }
};

class DesktopWatchers final : public ChangeWatchers {
    class One final : public ChangeWatcher {
      public:
        One(const ScreenInfo& s, ChangeCallback cb) : w_(s, std::move(cb)) {}
        void start() override { w_.start(); }
        void stop() override { w_.stop(); }

      private:
        screen::ChangeWatcher w_;
    };

  public:
    std::unique_ptr<ChangeWatcher> make(const ScreenInfo& s, ChangeCallback cb) override {
        return std::make_unique<One>(s, std::move(cb));
    }
};

// The session's ports on the desktop: the two 1920×1080 monitors side by side (global points, y up).
struct DesktopSession {
    explicit DesktopSession(TestDesktop& desk, std::optional<OCR::Options> options = std::nullopt)
        : capturePort(desk.display()),
          frames(desk.display()),
          ocrOwner(options ? std::make_unique<DesktopRecognizer>(*options)
                           : std::make_unique<DesktopRecognizer>()),
          ocr(*ocrOwner) {
        Scheduler::setShared(&loop);
        Capturer::shared().setPort(&capturePort);
        screen::ChangeWatcher::setFrameSource(&frames);
        // The monitors as capture names them, turned to global points (the root is 1080 high).
        if (auto content = capturePort.shareableContent(); content.ok()) {
            for (const ShareableDisplay& d : content.value()->displays) {
                const Rect frame(d.pixels.x, 1080 - d.pixels.maxY(), d.pixels.width, d.pixels.height);
                rig.displays.list.push_back(Display{frame, frame, 1, d.displayID});
            }
        }
        rig.displays.list = Screens::ordered(rig.displays.list);
        rig.displays.pointer = {900, 500};
        rig.ax.trusted = false;
        rig.settings.setSearchChromeTabs(false);
        controller = std::make_unique<SearchController>(ports(), rig.settings);
    }
    ~DesktopSession() {
        controller.reset();
        drain();
        screen::ChangeWatcher::setFrameSource(nullptr);
        Capturer::shared().setPort(nullptr);
        Scheduler::setShared(&rig.scheduler);
    }

    SessionPorts ports() {
        return SessionPorts{loop,          rig.displays, capture,    ocr,     rig.ax,    watchers, rig.input,
                            rig.clipboard, rig.apps,     rig.system, rig.bar, rig.views, nullptr};
    }

    // Serves the main queue until `done` holds (checked every 20 ms) or `seconds` pass.
    bool runUntil(double seconds, const std::function<bool()>& done) {
        bool met = false;
        const double end = loop.now() + seconds;
        std::function<void()> poll = [&] {
            if (done() || loop.now() > end) {
                met = done();
                loop.quit();
                return;
            }
            loop.postMainAfter(Scheduler::Seconds(0.02), poll);
        };
        loop.postMain(poll);
        loop.run();
        return met;
    }
    void drain() {
        runUntil(0.2, [] { return false; });
    }
    // No scan in flight and none scheduled.
    bool quiet() const { return controller->scanning().empty() && controller->pendingLive().empty(); }

    // One fresh scan of every display, both passes, as `zendrik --find` makes it.
    // With `with`, through another recognizer (its own cache).
    ScanOnceResult scanNow(TextRecognizer* with = nullptr) {
        std::optional<ScanOnceResult> result;
        loop.postMain([&] {
            scanOnce(ScanOncePorts{loop, rig.displays, capture, with ? *with : ocr, nullptr, nullptr, false},
                     [&](ScanOnceResult r) { result = std::move(r); });
        });
        runUntil(120, [&] { return result.has_value(); });
        return result ? std::move(*result) : ScanOnceResult{};
    }

    fakes::SessionRig rig;
    LoopScheduler loop;
    x11::X11Capture capturePort;
    x11::X11FrameSource frames;
    DesktopCapture capture{loop};
    std::unique_ptr<DesktopRecognizer> ocrOwner;
    DesktopRecognizer& ocr;
    DesktopWatchers watchers;
    std::unique_ptr<SearchController> controller;
};

}  // namespace zendrik::testing
