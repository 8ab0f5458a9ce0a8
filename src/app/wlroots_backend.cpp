#include <QGuiApplication>
#include <QSocketNotifier>
#include <cstdio>

#include "app/desktop_backend.h"
#include "app/list_icons_glue.h"
#include "app/settings_window_glue.h"
#include "base/log.h"
#include "platform/wayland/activation_echoes.h"
#include "platform/wayland/layer_overlay.h"
#include "platform/wayland/sway_desktop.h"
#include "platform/wayland/sway_hot_key.h"
#include "platform/wayland/virtual_pointer_input.h"
#include "platform/wayland/wayland_capture.h"

namespace zendrik::app {

namespace {

// The hot key through sway's bindings: a press runs `zendrik --activate`, which reaches this
// instance over its socket. Starting that process takes tens of milliseconds, so sway's event for
// the binding, which comes at once, opens the search, and the activation that follows is dropped as
// its echo (without the events, every activation opens it).
class SwayHotKeyBinding final : public QObject, public HotKey {
  public:
    SwayHotKeyBinding(const wayland::SwayDesktop& desktop, std::uint32_t keyCode, std::uint32_t modifiers,
                      std::function<void()> action)
        : binding_(desktop, keyCode, modifiers, ownExecutable()), action_(std::move(action)) {
        if (!binding_.isRegistered()) {
            logLine("Zendrik: no hot key: " + binding_.problem());
            return;
        }
        if (!events_.ok() || !events_.subscribe({"binding"})) return;
        notifier_ = new QSocketNotifier(events_.fd(), QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] { readEvents(); });
    }
    bool isRegistered() const override { return binding_.isRegistered(); }
    bool isEcho() override { return notifier_ && !echoes_.fromProcess(); }

  private:
    static constexpr std::uint32_t kBindingEvent = 5;

    void readEvents() {
        while (auto e = events_.readEvent(0)) {
            if (e->type != kBindingEvent || !e->payload.contains("binding")) continue;
            const std::string command = e->payload["binding"].value("command", std::string());
            if (command.find("--activate") == std::string::npos ||
                command.find("zendrik") == std::string::npos)
                continue;
            logDebug("Zendrik: hot key pressed (sway's binding event)");
            if (echoes_.fromBinding() && action_) action_();
        }
        if (!events_.ok()) {
            // sway went away: the activations alone from now on.
            logLine("Zendrik: sway's binding events ended: " + events_.error());
            delete notifier_;
            notifier_ = nullptr;
        }
    }

    wayland::SwayHotKey binding_;
    std::function<void()> action_;
    sway::Ipc events_;
    QSocketNotifier* notifier_ = nullptr;
    wayland::ActivationEchoes echoes_;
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
                                       std::function<void()> action) override {
        return std::make_unique<SwayHotKeyBinding>(desktop_, keyCode, modifiers, std::move(action));
    }
    // Windows give no icons here: the desktop entry of the application id.
    std::unique_ptr<ListIcons> makeListIcons() override {
        return std::make_unique<ListIconsGlue>(nullptr, [this](std::uint32_t window) {
            for (const sway::Window& w : desktop_.windows())
                if (w.id == static_cast<std::int64_t>(window)) return std::pair(w.kind(), w.kind());
            return std::pair(std::string(), std::string());
        });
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
