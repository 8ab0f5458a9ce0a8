#include "platform/x11/window_class.h"

#include <xcb/xcb.h>

#include "platform/x11/xcb_handles.h"

namespace zendrik::x11 {

WindowClassName windowClassName(xcb_connection_t* c, std::uint32_t window) {
    WindowClassName out;
    if (!c || !window) return out;
    xcb_generic_error_t* error = nullptr;
    auto r = reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), &error));
    std::free(error);  // a window that went away
    if (!r || r->format != 8) return out;
    const std::string v(static_cast<const char*>(xcb_get_property_value(r.get())),
                        static_cast<std::size_t>(xcb_get_property_value_length(r.get())));
    const std::size_t nul = v.find('\0');
    out.instance = v.substr(0, nul);
    if (nul != std::string::npos) {
        out.klass = v.substr(nul + 1);
        if (const auto end = out.klass.find('\0'); end != std::string::npos) out.klass.resize(end);
    }
    return out;
}

}  // namespace zendrik::x11
