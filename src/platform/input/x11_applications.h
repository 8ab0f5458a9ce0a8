#pragma once

#include <xcb/xcb.h>

#include <map>

#include "session/ports/applications.h"

namespace zendrik::input {

// The front application is the window in the root's _NET_ACTIVE_WINDOW and its process
// (_NET_WM_PID, else the window's client through X-Resource); activating it again asks the window
// manager with a _NET_ACTIVE_WINDOW message.
class X11Applications : public Applications {
  public:
    explicit X11Applications(xcb_connection_t* connection);

    std::optional<RunningApp> frontmost() const override;
    std::int64_t ownPid() const override;
    void activate(const RunningApp& app) override;
    void activateSelf() override {}

    // The window frontmost() saw for the process, if any.
    xcb_window_t windowOf(std::int64_t pid) const;

  private:
    xcb_connection_t* conn_;
    xcb_window_t root_;
    mutable std::map<std::int64_t, xcb_window_t> windows_;
};

}  // namespace zendrik::input
