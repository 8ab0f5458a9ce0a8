#include "platform/x11/window_icons.h"

#include <xcb/xcb.h>

#include <cstring>
#include <optional>

#include "platform/x11/xcb_handles.h"

namespace zendrik::x11 {

namespace {
constexpr std::uint32_t kLargestSide = 1024;
constexpr std::uint32_t kLongestValue = 1u << 20;  // 32-bit units read at most: 4 MiB
}  // namespace

ImagePtr iconFromNetWmIcon(std::span<const std::uint32_t> value, int size) {
    std::optional<std::size_t> best;
    std::uint32_t bestSide = 0;
    for (std::size_t at = 0; at + 2 <= value.size();) {
        const std::uint32_t w = value[at], h = value[at + 1];
        if (w == 0 || h == 0 || w > kLargestSide || h > kLargestSide) break;
        const std::size_t pixels = std::size_t(w) * h;
        if (pixels > value.size() - at - 2) break;  // a truncated entry ends the list
        const std::uint32_t side = std::max(w, h);
        const bool better =
            !best || (bestSide < std::uint32_t(size) ? side > bestSide
                                                     : side >= std::uint32_t(size) && side < bestSide);
        if (better) {
            best = at;
            bestSide = side;
        }
        at += 2 + pixels;
    }
    if (!best) return nullptr;
    const int w = static_cast<int>(value[*best]), h = static_cast<int>(value[*best + 1]);
    auto image = std::make_shared<Image>(w, h);
    const std::uint32_t* px = value.data() + *best + 2;
    for (std::size_t i = 0; i < std::size_t(w) * h; ++i) {
        const std::uint32_t v = px[i];
        std::uint8_t* out = image->bytes.data() + 4 * i;
        out[0] = static_cast<std::uint8_t>(v);
        out[1] = static_cast<std::uint8_t>(v >> 8);
        out[2] = static_cast<std::uint8_t>(v >> 16);
        out[3] = static_cast<std::uint8_t>(v >> 24);
    }
    return image;
}

ImagePtr windowIcon(xcb_connection_t* c, std::uint32_t window, int size) {
    if (!c || !window) return nullptr;
    const char name[] = "_NET_WM_ICON";
    auto atom = reply(xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr));
    if (!atom || atom->atom == XCB_ATOM_NONE) return nullptr;
    auto r = reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, atom->atom, XCB_ATOM_CARDINAL, 0, kLongestValue), nullptr));
    if (!r || r->format != 32) return nullptr;
    const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(r.get()));
    const int n = xcb_get_property_value_length(r.get()) / 4;
    return iconFromNetWmIcon(std::span<const std::uint32_t>(v, static_cast<std::size_t>(n)), size);
}

WindowClassName windowClassName(xcb_connection_t* c, std::uint32_t window) {
    WindowClassName out;
    if (!c || !window) return out;
    auto r = reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr));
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
