#include <QGuiApplication>
#include <cstdio>

#include "app/desktop_backend.h"
#include "app/settings_window_glue.h"
#include "base/log.h"
#include "platform/wayland/layer_overlay.h"
#include "platform/wayland/sway_desktop.h"
#include "platform/wayland/sway_hot_key.h"
#include "platform/wayland/virtual_pointer_input.h"
#include "platform/wayland/wayland_capture.h"

namespace zendrik::app {

namespace {

// The hot key through sway's bindings: a press runs `zendrik --activate`, which reaches this
// instance over its socket; the action here never runs.
class SwayHotKeyBinding final : public HotKey {
  public:
    SwayHotKeyBinding(const wayland::SwayDesktop& desktop, std::uint32_t keyCode, std::uint32_t modifiers)
        : binding_(desktop, keyCode, modifiers, ownExecutable()) {
        if (!binding_.isRegistered()) logLine("Zendrik: no hot key: " + binding_.problem());
    }
    bool isRegistered() const override { return binding_.isRegistered(); }

  private:
    wayland::SwayHotKey binding_;
};

// Qt's Wayland windows have no opacity (the protocol has none); the bar's fades still run, and Qt
// would say so at every step.
QtMessageHandler previousHandler = nullptr;
void dropOpacityWarnings(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtWarningMsg &&
        text.startsWith(QLatin1String("This plugin does not support setting window opacity")))
        return;
    if (previousHandler)
        previousHandler(type, context, text);
    else
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, text)));
}

// wlroots compositors: the outputs and overlays on a connection of our own, screen copies,
// the virtual pointer, and sway's IPC for the windows, the focus and the hot key.
class WlrootsBackend final : public DesktopBackend {
  public:
    WlrootsBackend()
        : displays_(desktop_),
          capture_(desktop_),
          frames_(desktop_),
          input_(desktop_, [this](Point layout) { displays_.pointerMoved(layout); }),
          apps_(desktop_),
          windows_(desktop_),
          windowListPort_(desktop_) {
        static const bool installed = [] {
            previousHandler = qInstallMessageHandler(&dropOpacityWarnings);
            return true;
        }();
        (void)installed;
        if (!desktop_.ok()) logLine("Zendrik: " + desktop_.error());
        if (!desktop_.ipc())
            logLine("Zendrik: no sway IPC: the window list, the focus and the hot key need sway");
    }

    CapturePort& capturePort() override { return capture_; }
    FrameSourcePort& frameSource() override { return frames_; }
    DisplayList& displays() override { return displays_; }
    Input& input() override { return input_; }
    Applications& applications() override { return apps_; }
    WindowList& windows() override { return windows_; }
    WindowListPort& windowListPort() override { return windowListPort_; }
    // Layout coordinates are the reader's top-left points.
    std::function<Rect(const Rect&)> accessibilityToPoints() override { return {}; }
    // Applications report positions relative to their windows on Wayland: each window's content
    // origin from sway's tree.
    AXWindowOrigin accessibilityWindowOrigin() override {
        return [this](int pid, const std::string& title, const Rect&) {
            return desktop_.contentOrigin(pid, title);
        };
    }
    void adaptViews(views::ViewEnvironment& env) override { wayland::adaptViewEnvironment(env); }
    std::unique_ptr<ViewFactory> makeViews(views::SearchBar& bar,
                                           const views::ViewEnvironment& env) override {
        return std::make_unique<wayland::WaylandViewFactory>(desktop_, bar, env);
    }
    std::unique_ptr<HotKey> makeHotKey(std::uint32_t keyCode, std::uint32_t modifiers,
                                       std::function<void()>) override {
        return std::make_unique<SwayHotKeyBinding>(desktop_, keyCode, modifiers);
    }
    void watchDisplays(std::function<void()> invalidate) override {
        desktop_.onOutputsChanged = std::move(invalidate);
    }

  private:
    wayland::SwayDesktop desktop_;
    wayland::WaylandDisplayList displays_;
    wayland::WaylandCapture capture_;
    wayland::WaylandFrameSource frames_;
    wayland::VirtualPointerInput input_;
    wayland::SwayApplications apps_;
    wayland::SwayWindowList windows_;
    wayland::SwayWindowListPort windowListPort_;
};

}  // namespace

std::unique_ptr<DesktopBackend> makeWlrootsBackend() {
    return std::make_unique<WlrootsBackend>();
}

}  // namespace zendrik::app
