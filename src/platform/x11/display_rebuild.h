#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/image.h"
#include "platform/x11/xcb_handles.h"
#include "screen/capture_port.h"

namespace zendrik::x11 {

// A child of the root window (a window manager frame, an override-redirect window or an
// unmanaged client) and the process that owns the client inside it.
struct TopLevel {
    xcb_window_t window = 0;
    int x = 0, y = 0;           // outer top-left, root pixels
    int width = 0, height = 0;  // outer size, border included
    int border = 0;
    std::uint8_t depth = 0;
    xcb_visualid_t visual = 0;
    bool viewable = false;
    bool inputOutput = true;
    bool overrideRedirect = false;
    std::uint32_t opacity = 0xffffffffu;  // _NET_WM_WINDOW_OPACITY
    std::int64_t pid = -1;
    // The client window inside a window manager's frame, relative to the frame's outer top-left
    // (width 0 when the top-level has no separate client, or it is not known).
    int clientX = 0, clientY = 0, clientWidth = 0, clientHeight = 0;
};

// The process that created `window`, through X-Resource; -1 when the server cannot tell (a client
// on another machine, or the window is gone).
std::int64_t processOfWindow(xcb_connection_t* c, xcb_window_t window);

// Rebuilds what a part of the screen shows from the pictures of the top-level windows, without
// the windows of chosen processes: every viewable top-level composited bottom to top onto the
// wallpaper (opacity and bounding shape kept), then one read. Needs Composite, Render, XFixes,
// Shape and X-Resource; redirects the windows itself while no compositing manager runs.
// One object per thread.
class DisplayRebuilder {
  public:
    // With `ownsEvents`, the rebuilder drops what arrives on the connection's event queue (the
    // errors of windows that went away mid-way); else the caller reads the queue itself.
    explicit DisplayRebuilder(Connection& connection, bool ownsEvents = true);
    ~DisplayRebuilder();
    DisplayRebuilder(const DisplayRebuilder&) = delete;
    DisplayRebuilder& operator=(const DisplayRebuilder&) = delete;

    // Empty when usable; else why not.
    const std::string& error() const { return error_; }

    // The root's children bottom to top, with owners (cached per window).
    std::vector<TopLevel> topLevels();
    // The monitors of the screen: name atom (the display identifier) and root rectangle.
    std::vector<ShareableDisplay> monitors();

    // An image of `area` (root pixels) scaled to width × height, without the windows whose
    // owner is in `excluded`.
    CaptureExpected<ImagePtr> capture(const Rect& area, const std::vector<std::int64_t>& excluded, int width,
                                      int height);
    // The same into a reused buffer (the stream's frames); returns an empty string on success.
    std::string captureInto(const Rect& area, const std::vector<std::int64_t>& excluded, int width,
                            int height, Image& out);

    // Makes sure every top-level keeps its picture off screen (a compositing manager does; else
    // this connection redirects them, which shows nothing different); false when that failed.
    bool ensureRedirected();

  private:
    struct Shm;
    std::int64_t ownerOf(xcb_window_t window);
    // The descendant of a top-level that carries WM_STATE (the client), or the window itself.
    xcb_window_t clientOf(xcb_window_t window);
    std::string read(xcb_drawable_t drawable, int width, int height, Image& out);

    Connection& c_;
    std::string error_;
    bool ownsEvents_ = true;
    bool redirected_ = false;
    std::map<xcb_window_t, std::int64_t> owners_;
    std::map<xcb_window_t, xcb_window_t> clients_;
    std::unique_ptr<Shm> shm_;
    xcb_atom_t wmState_ = 0, opacity_ = 0, rootPixmap_ = 0;
};

}  // namespace zendrik::x11
