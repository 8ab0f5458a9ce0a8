/*
 * Opens one X connection, finds its default screen and answers atom and selection-owner questions
 * over it. Each question is a blocking round trip, and a failed reply becomes an ordinary "none"
 * or false. When the constructor fails early it leaves the reason in error_ and screen_ null, so
 * root() then gives no window.
 */
#include "platform/x11/xcb_handles.h"

#include <cstring>

namespace zendrik::x11 {

Connection::Connection(const std::string& display) {
    const char* name = display.empty() ? nullptr : display.c_str();
    if (!name && !std::getenv("DISPLAY")) {
        error_ = "no X display (DISPLAY is not set)";
        return;
    }
    c_ = xcb_connect(name, &screenNumber_);
    // xcb_connect returns an object even on failure, so the error must be asked for. c_ is kept
    // for the destructor to release.
    if (int e = xcb_connection_has_error(c_)) {
        error_ = "cannot connect to the X display " + std::string(name ? name : std::getenv("DISPLAY")) +
                 " (error " + std::to_string(e) + ")";
        return;
    }
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c_));
    // Screens count from 0: for screen 1 the iterator takes one step.
    for (int i = 0; i < screenNumber_ && it.rem; ++i) xcb_screen_next(&it);
    screen_ = it.data;
    if (!screen_) error_ = "the X display has no screen " + std::to_string(screenNumber_);
}

Connection::~Connection() {
    if (c_) xcb_disconnect(c_);
}

xcb_atom_t Connection::atom(const char* name, bool onlyIfExists) const {
    auto r = reply(xcb_intern_atom_reply(
        c_, xcb_intern_atom(c_, onlyIfExists ? 1 : 0, static_cast<uint16_t>(std::strlen(name)), name),
        nullptr));
    return r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
}

bool Connection::compositorRunning() const {
    std::string selection = "_NET_WM_CM_S" + std::to_string(screenNumber_);
    xcb_atom_t a = atom(selection.c_str());
    auto r = reply(xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, a), nullptr));
    return r && r->owner != XCB_WINDOW_NONE;
}

}  // namespace zendrik::x11
