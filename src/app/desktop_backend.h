#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "otherwindows/window_ports.h"
#include "platform/atspi/atspi_tree.h"
#include "screen/capture_port.h"
#include "screen/frame_source.h"
#include "session/ports/applications.h"
#include "session/ports/display_list.h"
#include "session/ports/input.h"
#include "session/ports/results_view.h"
#include "session/ports/views.h"
#include "session/ports/window_list.h"
#include "session/views/search_bar.h"
#include "session/views/view_style.h"

namespace zendrik::app {

// The kinds of desktop session Zendrik runs in.
enum class DesktopKind {
    x11,      // an X11 session (XCB, XTest, XGrabKey, RandR)
    wlroots,  // a Wayland session of a wlroots compositor such as sway
};

// Chooses the kind for this session: a Wayland session (WAYLAND_DISPLAY set) whose compositor
// offers screen copies and the layer shell is wlroots; a session with only DISPLAY is X11; a
// Wayland compositor without those never falls back to Xwayland. Prints what is missing and
// returns the exit status when Zendrik cannot run here (1: a Wayland compositor that lacks what
// Zendrik needs, 2: no display to reach); 0 once the kind is set.
int chooseDesktop();
// The kind chosen (X11 until chooseDesktop says otherwise).
DesktopKind desktopKind();
void setDesktopKind(DesktopKind kind);
// Qt's platform plug-in for the kind.
const char* qtPlatformFor(DesktopKind kind);

// A global hot key as the desktop registers it.
class HotKey {
  public:
    virtual ~HotKey() = default;
    virtual bool isRegistered() const = 0;
    // Whether an activation handed over by another process (`--activate`) repeats a press this
    // hot key has already acted on, and is to be dropped.
    virtual bool isEcho() { return false; }
};

// The adapters of one kind of desktop, made once at start and kept for the life of the app.
class DesktopBackend {
  public:
    virtual ~DesktopBackend() = default;

    virtual CapturePort& capturePort() = 0;
    virtual FrameSourcePort& frameSource() = 0;
    virtual DisplayList& displays() = 0;
    virtual Input& input() = 0;
    virtual Applications& applications() = 0;
    virtual WindowList& windows() = 0;
    virtual WindowListPort& windowListPort() = 0;
    // Turns the rectangles applications report to the accessibility bus into top-left points
    // (any thread).
    virtual std::function<Rect(const Rect&)> accessibilityToPoints() = 0;
    // Where applications report accessibility positions relative to their windows: the top-left
    // corner of a window's content on screen (see makeAtspiTree); empty where they report screen
    // positions.
    virtual AXWindowOrigin accessibilityWindowOrigin() { return {}; }
    // What the views need to know of this desktop (compositing, focus, fills).
    virtual void adaptViews(views::ViewEnvironment& env) = 0;
    virtual std::unique_ptr<ViewFactory> makeViews(views::SearchBar& bar,
                                                   const views::ViewEnvironment& env) = 0;
    // Registers the stored combination; `action` runs on the main thread for each press.
    virtual std::unique_ptr<HotKey> makeHotKey(std::uint32_t keyCode, std::uint32_t modifiers,
                                               std::function<void()> action) = 0;
    // The icons of the results list; the application icons are the desktop's business.
    virtual std::unique_ptr<ListIcons> makeListIcons() = 0;
    // Called when the displays changed; `invalidate` drops what depends on them.
    virtual void watchDisplays(std::function<void()> invalidate) { (void)invalidate; }
};

// The backend of the chosen kind.
std::unique_ptr<DesktopBackend> makeDesktopBackend();
std::unique_ptr<DesktopBackend> makeX11Backend();
std::unique_ptr<DesktopBackend> makeWlrootsBackend();

}  // namespace zendrik::app
