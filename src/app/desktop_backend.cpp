/*
 * Decides which kind of desktop session the process runs in and supplies the adapters for X11.
 * chooseDesktop reads the environment, tests the display it names and stores the kind in one
 * process-wide variable. desktopKind and makeDesktopBackend read that variable, so chooseDesktop
 * has to run before them wherever the session may be Wayland. X11Backend owns one adapter for each
 * port and hands out references to them. Several of these take Qt's connection in the constructor,
 * so Qt has to be running on xcb by then.
 */
#include "app/desktop_backend.h"

#include <cstdlib>
#include <iostream>
#include <string_view>

#include "app/list_icons_glue.h"
#include "app/session_glue.h"
#include "base/log.h"
#include "platform/input/x11_applications.h"
#include "platform/input/x11_connection.h"
#include "platform/input/x11_hot_key.h"
#include "platform/input/xtest_input.h"
#include "platform/wayland/wayland_probe.h"
#include "platform/x11/qt_display_list.h"
#include "platform/x11/window_class.h"
#include "platform/x11/window_icon.h"
#include "platform/x11/x11_capture.h"
#include "platform/x11/x11_frame_source.h"
#include "platform/x11/x11_window_list.h"
#include "platform/x11/xcb_handles.h"
#include "session/views/view_factory.h"

namespace zendrik::app {

namespace {

// Written through setDesktopKind and read without a lock, so settle it before other threads ask
// for it.
DesktopKind chosen = DesktopKind::x11;

// An empty variable counts as unset: WAYLAND_DISPLAY="" leads on to the DISPLAY test.
bool set(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

}  // namespace

DesktopKind desktopKind() {
    return chosen;
}

void setDesktopKind(DesktopKind kind) {
    chosen = kind;
}

// Each kind other than wlroots maps to xcb, so a new kind needs its own case here and in
// makeDesktopBackend.
const char* qtPlatformFor(DesktopKind kind) {
    return kind == DesktopKind::wlroots ? "wayland" : "xcb";
}

// Wayland goes first and each path of its branch returns, so DISPLAY is not consulted when both
// are set, as under Xwayland. The kind changes only right before a return of 0; a failure leaves
// it as it was.
int chooseDesktop() {
    if (set("WAYLAND_DISPLAY")) {
        const wayland::Probe p = wayland::probe();
        if (!p.connected) {
            std::cerr << "zendrik: " << p.error << "\n";
            return 2;
        }
        if (const std::string missing = p.missing(); !missing.empty()) {
            std::cerr << "zendrik: " << missing << "\n";
            return 1;
        }
        setDesktopKind(DesktopKind::wlroots);
        // getenv cannot give null here, because set() has just found the variable; a null would be
        // undefined behaviour in the concatenation.
        logLine(std::string("Zendrik: Wayland session on ") + std::getenv("WAYLAND_DISPLAY") +
                ", wlroots backend");
        return 0;
    }
    const char* d = std::getenv("DISPLAY");
    if (!d || !*d) {
        std::cerr << "zendrik: no X display (DISPLAY is not set)\n";
        return 2;
    }
    // Qt aborts with a page of plug-in advice on a display it cannot open: ask first.
    if (!x11::Connection(d).ok()) {
        std::cerr << "zendrik: cannot open display " << d << "\n";
        return 2;
    }
    // The connection tested above was a temporary and is gone by now; the backend works on Qt's
    // own.
    setDesktopKind(DesktopKind::x11);
    logLine(std::string("Zendrik: X11 session on ") + d);
    return 0;
}

std::unique_ptr<DesktopBackend> makeDesktopBackend() {
    return desktopKind() == DesktopKind::wlroots ? makeWlrootsBackend() : makeX11Backend();
}

// ---- X11

namespace {

// Fits the X11 grab to the HotKey interface and holds it as long as this object lives. isEcho
// keeps its default, so no handed-over activation is dropped on X11.
class X11HotKeyGrab final : public HotKey {
  public:
    X11HotKeyGrab(std::uint32_t keyCode, std::uint32_t modifiers, std::function<void()> action)
        : grab_(input::qtConnection(), keyCode, modifiers, std::move(action)) {}
    bool isRegistered() const override { return grab_.isRegistered(); }

  private:
    input::X11HotKey grab_;
};

// XCB on Qt's connection, composite capture, XTest, XGrabKey, RandR monitors through Qt.
class X11Backend final : public DesktopBackend {
  public:
    X11Backend()
        : capturePort_(std::make_unique<x11::X11Capture>()),
          framePort_(std::make_unique<x11::X11FrameSource>()),
          displays_(platformDisplays_),
          input_(input::qtConnection(),
                 [this](Point global) { return platformDisplays_.geometry()->pixelsFromGlobal(global); }),
          apps_(input::qtConnection()),
          windows_(*capturePort_, [this](const Rect& pixels) {
              // The geometry is fetched at each call instead of being stored, so a conversion uses
              // what the display list holds at that moment.
              return platformDisplays_.geometry()->globalFromPixels(pixels);
          }) {}

    CapturePort& capturePort() override { return *capturePort_; }
    FrameSourcePort& frameSource() override { return *framePort_; }
    DisplayList& displays() override { return displays_; }
    Input& input() override { return input_; }
    Applications& applications() override { return apps_; }
    WindowList& windows() override { return windows_; }
    WindowListPort& windowListPort() override { return windowListPort_; }
    std::function<Rect(const Rect&)> accessibilityToPoints() override {
        // The returned function keeps a pointer to this backend and must not outlive it.
        return [this](const Rect& pixels) { return platformDisplays_.geometry()->toPoints(pixels); };
    }
    void adaptViews(views::ViewEnvironment& env) override {
        env.compositing = [] { return input::compositingManagerRunning(input::qtConnection()); };
        env.giveFocus = [](QWidget* w) {
            // winId() creates the native window if the widget has none yet, so there is an X
            // window to give the focus to.
            input::setInputFocus(input::qtConnection(), static_cast<xcb_window_t>(w->winId()));
        };
        env.digitOnKey = [](std::uint32_t key) { return input::digitOnKey(input::qtConnection(), key); };
    }
    std::unique_ptr<ViewFactory> makeViews(views::SearchBar& bar,
                                           const views::ViewEnvironment& env) override {
        return std::make_unique<views::QtViewFactory>(bar, env);
    }
    std::unique_ptr<HotKey> makeHotKey(std::uint32_t keyCode, std::uint32_t modifiers,
                                       std::function<void()> action) override {
        return std::make_unique<X11HotKeyGrab>(keyCode, modifiers, std::move(action));
    }
    // _NET_WM_ICON, else the desktop entry of the window's WM_CLASS.
    std::unique_ptr<ListIcons> makeListIcons() override {
        // The first lookup uses windowIcons_ through this, so the backend must outlive the icons
        // it returns; the second captures nothing.
        return std::make_unique<ListIconsGlue>(
            [this](std::uint32_t window, int side) { return windowIcons_.icon(window, side); },
            [](std::uint32_t window) {
                const x11::WindowClassName c = x11::windowClassName(input::qtConnection(), window);
                return std::pair(c.instance, c.klass);
            });
    }

  private:
    // Declared first because members are built in declaration order: displays_ takes it in its
    // constructor. For the same reason capturePort_ stands before windows_, which dereferences it.
    x11::QtDisplayList platformDisplays_;
    std::unique_ptr<x11::X11Capture> capturePort_;
    std::unique_ptr<x11::X11FrameSource> framePort_;
    QtDisplayList displays_;
    input::XTestInput input_;
    input::X11Applications apps_;
    x11::WindowIcons windowIcons_;
    WindowListGlue windows_;
    x11::X11WindowList windowListPort_;
};

}  // namespace

std::unique_ptr<DesktopBackend> makeX11Backend() {
    return std::make_unique<X11Backend>();
}

}  // namespace zendrik::app
