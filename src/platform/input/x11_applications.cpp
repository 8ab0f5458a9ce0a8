/*
 * Finds the application whose window is active on the X desktop and can bring it to the front
 * again later. frontmost() reads the active window from the root, resolves its process and
 * remembers the window under that pid; activate() looks the window up there, so it does nothing
 * for a process that frontmost() has not seen. The remembered windows are mutable state changed by
 * a const method, without a lock.
 */
#include "platform/input/x11_applications.h"

#include <unistd.h>

#include <cstring>

#include "platform/input/x11_connection.h"
#include "platform/x11/client_pid.h"

namespace zendrik::input {

// A null connection is allowed: frontmost() then finds nothing and activate() returns early.
X11Applications::X11Applications(xcb_connection_t* connection)
    : conn_(connection), root_(connection ? rootWindow(connection) : xcb_window_t{0}) {}

std::optional<RunningApp> X11Applications::frontmost() const {
    if (!conn_) return std::nullopt;
    const auto active = windowProperty(conn_, root_, "_NET_ACTIVE_WINDOW");
    if (!active) return std::nullopt;
    // Many windows carry no _NET_WM_PID (toolkits that never set it, some terminals); the server
    // knows the owner of every local client through X-Resource.
    std::optional<std::int64_t> pid;
    if (const auto property = cardinalProperty(conn_, *active, "_NET_WM_PID")) pid = *property;
    // A pid of zero counts as missing too, so it also leads to the X-Resource lookup.
    if (!pid || *pid <= 0) pid = x11::localClientPid(conn_, *active);
    if (!pid || *pid <= 0) return std::nullopt;
    RunningApp app{*pid, {}};
    Reply<xcb_get_property_reply_t> name(xcb_get_property_reply(
        conn_,
        xcb_get_property(conn_, 0, *active, atom(conn_, "_NET_WM_NAME"), XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
        nullptr));
    // The name is optional: without a usable reply it stays empty and the application is still
    // reported. The length 256 counts four-byte units, so at most 1024 bytes are read.
    if (name && name->format == 8)
        app.name.assign(static_cast<const char*>(xcb_get_property_value(name.get())),
                        static_cast<std::size_t>(xcb_get_property_value_length(name.get())));
    // A later active window of the same process replaces the earlier one.
    windows_[app.pid] = *active;
    return app;
}

std::int64_t X11Applications::ownPid() const {
    return static_cast<std::int64_t>(getpid());
}

xcb_window_t X11Applications::windowOf(std::int64_t pid) const {
    auto it = windows_.find(pid);
    return it == windows_.end() ? xcb_window_t{0} : it->second;
}

void X11Applications::activate(const RunningApp& app) {
    const xcb_window_t w = windowOf(app.pid);
    if (!conn_ || w == XCB_WINDOW_NONE) return;
    xcb_client_message_event_t ev;
    // The event is sent as a fixed 32-byte block, so the data fields not set below must be zero.
    std::memset(&ev, 0, sizeof ev);
    ev.response_type = XCB_CLIENT_MESSAGE;
    ev.format = 32;
    ev.window = w;
    ev.type = atom(conn_, "_NET_ACTIVE_WINDOW");
    ev.data.data32[0] = 2;  // source: a pager, so that the window manager does not second-guess it
    ev.data.data32[1] = XCB_CURRENT_TIME;
    // Sent to the root with the substructure masks, which is how the window manager receives it;
    // ev.window names the window meant.
    xcb_send_event(conn_, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ev));
    xcb_flush(conn_);
}

}  // namespace zendrik::input
