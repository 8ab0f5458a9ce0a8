#pragma once

#include <cstdint>
#include <string>

struct xcb_connection_t;

namespace zendrik::x11 {

// Both parts of a window's WM_CLASS; empty when it has none (or is gone).
struct WindowClassName {
    std::string instance;
    std::string klass;
};
WindowClassName windowClassName(xcb_connection_t* c, std::uint32_t window);

}  // namespace zendrik::x11
