#include "platform/input/x11_connection.h"

#include <qguiapplication_platform.h>

#include <QGuiApplication>
#include <cstring>

namespace zendrik::input {

Connection::Connection(const char* display) : conn_(xcb_connect(display, nullptr)) {}
Connection::~Connection() {
    if (conn_) xcb_disconnect(conn_);
}

xcb_connection_t* qtConnection() {
    if (!qGuiApp) return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t rootWindow(xcb_connection_t* c) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    return it.rem ? it.data->root : xcb_window_t{0};
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return r ? r->atom : xcb_atom_t{0};
}

namespace {
std::optional<std::uint32_t> firstValue(xcb_connection_t* c, xcb_window_t w, const char* name,
                                        xcb_atom_t type) {
    Reply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, atom(c, name), type, 0, 1), nullptr));
    if (!r || r->format != 32 || xcb_get_property_value_length(r.get()) < 4) return std::nullopt;
    return *static_cast<const std::uint32_t*>(xcb_get_property_value(r.get()));
}
}  // namespace

std::optional<std::uint32_t> cardinalProperty(xcb_connection_t* c, xcb_window_t w, const char* name) {
    return firstValue(c, w, name, XCB_ATOM_CARDINAL);
}

std::optional<xcb_window_t> windowProperty(xcb_connection_t* c, xcb_window_t w, const char* name) {
    auto v = firstValue(c, w, name, XCB_ATOM_WINDOW);
    if (!v || *v == XCB_WINDOW_NONE) return std::nullopt;
    return *v;
}

bool compositingManagerRunning(xcb_connection_t* c) {
    if (!c) return false;
    int screen = 0;
    if (const char* d = std::getenv("DISPLAY")) {
        if (const char* dot = std::strrchr(d, '.'); dot && std::strchr(d, ':') < dot)
            screen = std::atoi(dot + 1);
    }
    const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
    Reply<xcb_get_selection_owner_reply_t> r(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom(c, name.c_str())), nullptr));
    return r && r->owner != XCB_WINDOW_NONE;
}

void setInputFocus(xcb_connection_t* c, xcb_window_t w) {
    if (!c || !w) return;
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, w, XCB_CURRENT_TIME);
    xcb_flush(c);
}

}  // namespace zendrik::input
