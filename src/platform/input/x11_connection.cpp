/*
 * Wraps XCB requests in small functions that return plain values. The helpers that query the
 * server wait for the reply and pass no error pointer, so a failed request shows only as a missing
 * reply and becomes none, 0, false or an empty string. Reply frees the reply's memory, so values
 * are copied out before it goes. rootWindow(), atom() and the property readers need a non-null
 * connection, while the helpers for compositing, digits, window class and focus check for null
 * themselves.
 */
#include "platform/input/x11_connection.h"

#include <qguiapplication_platform.h>

#include <QGuiApplication>
#include <cstring>
#include <vector>

namespace zendrik::input {

// xcb_connect returns an object even when connecting fails, so ok() has to ask for the error, and
// the destructor disconnects in that case too.
Connection::Connection(const char* display) : conn_(xcb_connect(display, nullptr)) {}
Connection::~Connection() {
    if (conn_) xcb_disconnect(conn_);
}

xcb_connection_t* qtConnection() {
    if (!qGuiApp) return nullptr;
    // The interface is null when Qt runs on another platform plugin, such as Wayland.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t rootWindow(xcb_connection_t* c) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    // Takes the first screen of the display, or 0 when the setup lists none.
    return it.rem ? it.data->root : xcb_window_t{0};
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    // The 0 after the connection is only_if_exists: an unknown name is created rather than
    // refused. Nothing is cached, so each call costs a round trip.
    Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return r ? r->atom : xcb_atom_t{0};
}

namespace {
std::optional<std::uint32_t> firstValue(xcb_connection_t* c, xcb_window_t w, const char* name,
                                        xcb_atom_t type) {
    Reply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, atom(c, name), type, 0, 1), nullptr));
    // A property that is absent or of another type comes back with an empty value, which the
    // length check turns into none before the value is read.
    if (!r || r->format != 32 || xcb_get_property_value_length(r.get()) < 4) return std::nullopt;
    return *static_cast<const std::uint32_t*>(xcb_get_property_value(r.get()));
}
}  // namespace

std::optional<std::uint32_t> cardinalProperty(xcb_connection_t* c, xcb_window_t w, const char* name) {
    return firstValue(c, w, name, XCB_ATOM_CARDINAL);
}

std::optional<xcb_window_t> windowProperty(xcb_connection_t* c, xcb_window_t w, const char* name) {
    auto v = firstValue(c, w, name, XCB_ATOM_WINDOW);
    // A property can exist and still hold window 0, as _NET_ACTIVE_WINDOW may when no window is
    // active; callers get none for both cases.
    if (!v || *v == XCB_WINDOW_NONE) return std::nullopt;
    return *v;
}

bool compositingManagerRunning(xcb_connection_t* c) {
    if (!c) return false;
    int screen = 0;
    if (const char* d = std::getenv("DISPLAY")) {
        // Only a dot after the colon starts a screen number: ":0.1" gives 1, while "my.host:0"
        // keeps 0.
        if (const char* dot = std::strrchr(d, '.'); dot && std::strchr(d, ':') < dot)
            screen = std::atoi(dot + 1);
    }
    const std::string name = "_NET_WM_CM_S" + std::to_string(screen);
    Reply<xcb_get_selection_owner_reply_t> r(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom(c, name.c_str())), nullptr));
    return r && r->owner != XCB_WINDOW_NONE;
}

std::optional<int> digitOnKey(xcb_connection_t* c, std::uint32_t keyCode) {
    if (!c) return std::nullopt;
    const xcb_setup_t* setup = xcb_get_setup(c);
    // Codes outside the server's range would be refused by the mapping request, and the check also
    // makes the cast to the 8-bit keycode lossless.
    if (keyCode < setup->min_keycode || keyCode > setup->max_keycode) return std::nullopt;
    const auto key = static_cast<xcb_keycode_t>(keyCode);
    Reply<xcb_get_keyboard_mapping_reply_t> r(
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, key, 1), nullptr));
    if (!r) return std::nullopt;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r.get());
    const int count = xcb_get_keyboard_mapping_keysyms_length(r.get());
    // One key was asked for, so the list holds just its levels; the first digit among them wins.
    for (int i = 0; i < count; ++i)
        if (syms[i] >= '0' && syms[i] <= '9') return static_cast<int>(syms[i] - '0');
    return std::nullopt;
}

std::string windowClass(xcb_connection_t* c, xcb_window_t w) {
    if (!c || !w) return {};
    const xcb_atom_t wmState = atom(c, "WM_STATE");
    // Breadth first from the frame down to the client, which carries WM_STATE; a few levels at most.
    std::vector<xcb_window_t> level{w};
    // Looks at w itself and at most three levels below it.
    for (int depth = 0; depth < 4 && !level.empty(); ++depth) {
        std::vector<xcb_window_t> next;
        for (xcb_window_t x : level) {
            // A length of 0 fetches no data; the reply's type alone tells whether the property
            // exists.
            Reply<xcb_get_property_reply_t> state(
                xcb_get_property_reply(c, xcb_get_property(c, 0, x, wmState, XCB_ATOM_ANY, 0, 0), nullptr));
            if (state && state->type != XCB_ATOM_NONE) {
                Reply<xcb_get_property_reply_t> cls(xcb_get_property_reply(
                    c, xcb_get_property(c, 0, x, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr));
                if (!cls) return {};
                const char* v = static_cast<const char*>(xcb_get_property_value(cls.get()));
                const std::string both(v, static_cast<std::size_t>(xcb_get_property_value_length(cls.get())));
                // "instance\0class\0"
                const std::size_t nul = both.find('\0');
                // For xterm, NUL, XTerm, NUL the first NUL is at 5, so the class starts at 6 and
                // is cut at the next NUL. A value without any NUL is returned whole.
                if (nul == std::string::npos) return both;
                std::string klass = both.substr(nul + 1);
                if (const std::size_t end = klass.find('\0'); end != std::string::npos) klass.resize(end);
                return klass;
            }
            Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, x), nullptr));
            // A window may vanish during the walk; its siblings are still searched.
            if (!tree) continue;
            const xcb_window_t* kids = xcb_query_tree_children(tree.get());
            next.insert(next.end(), kids, kids + xcb_query_tree_children_length(tree.get()));
        }
        // x came from the old level, so the swap waits until the loop over it has ended.
        level = std::move(next);
    }
    return {};
}

void setInputFocus(xcb_connection_t* c, xcb_window_t w) {
    if (!c || !w) return;
    // If the window later becomes unviewable, the focus reverts to its parent. The request is only
    // buffered until the flush, and its failure is not reported to the caller.
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, w, XCB_CURRENT_TIME);
    xcb_flush(c);
}

}  // namespace zendrik::input
