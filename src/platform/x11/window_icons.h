#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "base/image.h"

struct xcb_connection_t;

namespace zendrik::x11 {

// The icon in a _NET_WM_ICON value (entries of width, height and width × height ARGB pixels) at
// the size nearest `size`: the smallest entry at least that large, else the largest. B, G, R, A
// bytes with straight alpha; none when the value holds no sound entry (entries over 1024 pixels a
// side are passed over).
ImagePtr iconFromNetWmIcon(std::span<const std::uint32_t> value, int size);

// The window's own icon (_NET_WM_ICON); none when it has none.
ImagePtr windowIcon(xcb_connection_t* c, std::uint32_t window, int size);

// Both parts of the window's WM_CLASS; empty when it has none.
struct WindowClassName {
    std::string instance;
    std::string klass;
};
WindowClassName windowClassName(xcb_connection_t* c, std::uint32_t window);

}  // namespace zendrik::x11
