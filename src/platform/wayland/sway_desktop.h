#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "otherwindows/window_ports.h"
#include "platform/wayland/sway_ipc.h"
#include "platform/wayland/sway_tree.h"
#include "platform/wayland/wayland_connection.h"
#include "session/ports/applications.h"
#include "session/ports/display_list.h"
#include "session/ports/window_list.h"

class QSocketNotifier;

namespace zendrik::wayland {

// The identifier of an output, from its name (stable while it stays connected where it is); never 0.
std::uint32_t displayIDOf(const std::string& outputName);

// The outputs at one moment, for any thread. Layout coordinates are the compositor's: logical
// pixels with the origin at the top-left corner of the layout, y down (what sway's IPC, the
// pointer, accessibility and `grim -g` speak). Global points are the same units flipped at the
// bottom edge of the primary output (the one at the layout's origin, else the first), which so
// sits at y = 0.
struct Layout {
    std::vector<OutputInfo> outputs;  // the primary first, then in the compositor's order
    double primaryHeight = 0;

    static Layout of(std::vector<OutputInfo> outputs);

    Rect toGlobal(const Rect& layout) const { return flipY(layout, primaryHeight); }
    Point toGlobal(Point layout) const { return flipY(layout, primaryHeight); }
    Rect toLayout(const Rect& global) const { return flipY(global, primaryHeight); }
    Point toLayout(Point global) const { return flipY(global, primaryHeight); }
    static Rect rectOf(const OutputInfo& o) { return Rect(o.x, o.y, o.width, o.height); }

    const OutputInfo* byID(std::uint32_t displayID) const;
    const OutputInfo* byName(const std::string& name) const;
    // The output holding a layout position, else the nearest.
    const OutputInfo* at(Point layout) const;
    // The box around every output.
    Rect bounds() const;
};

// The backend's base on the main thread: its own connection to the compositor (read through a
// socket notifier on Qt's event loop), the outputs, and sway's IPC when sway runs.
class SwayDesktop : public QObject {
    Q_OBJECT
  public:
    SwayDesktop();
    ~SwayDesktop() override;

    bool ok() const { return connection_->ok(); }
    std::string error() const { return connection_->error(); }
    // The main thread's connection (the overlays draw through it).
    Connection& connection() { return *connection_; }
    // The outputs as they are now (any thread).
    std::shared_ptr<const Layout> layout() const;
    // sway's IPC; null where the compositor has none. Requests may come from any thread.
    sway::Ipc* ipc() const { return ipc_.get(); }
    // sway's windows, bottom to top (any thread); empty without sway.
    std::vector<sway::Window> windows() const;
    // The part of each output windows may use (less bars), by output name (any thread).
    std::vector<sway::Workspace> workspaces() const;
    // The output that has the focus (sway follows the pointer across outputs); empty when unknown.
    std::string focusedOutput() const;
    // The top-left corner of the content of a window of `pid` (layout coordinates): the one with
    // this title, else the focused one, else its only one; nothing when none fits (any thread).
    std::optional<Point> contentOrigin(std::int64_t pid, const std::string& title) const;
    // Runs sway commands; false when sway refused one of them (logged) or there is no IPC.
    bool command(const std::string& commands) const;

    // Called on the main thread after the outputs changed.
    std::function<void()> onOutputsChanged;

  private:
    void readOutputs();

    std::unique_ptr<Connection> connection_;
    QSocketNotifier* notifier_ = nullptr;
    mutable std::mutex mutex_;
    std::shared_ptr<const Layout> layout_;
    std::unique_ptr<sway::Ipc> ipc_;
};

// The displays of the session port: the outputs in global points, the work area from sway's
// workspaces.
class WaylandDisplayList final : public DisplayList {
  public:
    explicit WaylandDisplayList(const SwayDesktop& desktop) : desktop_(desktop) {}
    std::vector<Display> displays() const override;
    // No Wayland client may read the pointer outside its own windows: the last place our virtual
    // pointer put it while that is on the focused output, else the middle of the focused window
    // there, else of the focused output (sway moves the focus to the output the pointer enters).
    Point pointerLocation() const override;
    double primaryHeight() const override { return desktop_.layout()->primaryHeight; }
    // Where our virtual pointer moved the pointer last (layout coordinates).
    void pointerMoved(Point layout);

  private:
    const SwayDesktop& desktop_;
    mutable std::mutex mutex_;
    std::optional<Point> moved_;
};

// The windows on screen from sway's tree, in global points, ours left out.
class SwayWindowList final : public WindowList {
  public:
    explicit SwayWindowList(const SwayDesktop& desktop) : desktop_(desktop) {}
    std::vector<WindowInfo> windows() override;
    std::string windowClass(std::uint32_t id) override;

  private:
    const SwayDesktop& desktop_;
};

// The front application from sway's focus; activation through [con_id=N] focus.
class SwayApplications final : public Applications {
  public:
    explicit SwayApplications(const SwayDesktop& desktop) : desktop_(desktop) {}
    std::optional<RunningApp> frontmost() const override;
    std::int64_t ownPid() const override;
    void activate(const RunningApp& app) override;
    void activateSelf() override {}

  private:
    const SwayDesktop& desktop_;
    mutable std::mutex mutex_;
    mutable std::int64_t frontWindow_ = 0;  // the container frontmost() found, and its pid
    mutable std::int64_t frontPid_ = -1;
};

// Every window sway manages, for the other-windows inventories: on sway no picture of a window
// can be had (screen copies hold only what the outputs show), so every window is read through
// the accessibility bus.
class SwayWindowListPort final : public WindowListPort {
  public:
    explicit SwayWindowListPort(const SwayDesktop& desktop) : desktop_(desktop) {}
    std::optional<std::vector<ListedWindow>> windows() override;
    std::optional<WindowPicture> picture(std::uint32_t) override { return std::nullopt; }
    std::int64_t ownProcessID() const override;
    // sway's tree gives every rectangle in layout coordinates.
    bool countsInRootPixels() const override { return false; }
    // Focuses the container; sway switches to its workspace (and out of the scratchpad) itself.
    bool activate(std::uint32_t windowID) override;

  private:
    const SwayDesktop& desktop_;
};

}  // namespace zendrik::wayland
