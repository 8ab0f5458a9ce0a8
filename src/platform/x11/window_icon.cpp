#include "platform/x11/window_icon.h"

#include <cstring>

#include "platform/x11/xcb_handles.h"

namespace zendrik::x11 {

namespace {
constexpr std::uint32_t kMaxSide = 1024;
constexpr std::uint32_t kMaxValues = 4u << 20;  // 16 MiB of icons is more than any window offers
}  // namespace

WindowIcons::WindowIcons(std::string display) : display_(std::move(display)) {}
WindowIcons::~WindowIcons() = default;

ImagePtr WindowIcons::pick(const std::vector<std::uint32_t>& v, int side) {
    std::size_t best = v.size(), bestW = 0;
    for (std::size_t i = 0; i + 2 <= v.size();) {
        const std::uint32_t w = v[i], h = v[i + 1];
        if (w == 0 || h == 0 || w > kMaxSide || h > kMaxSide) break;
        const std::size_t n = static_cast<std::size_t>(w) * h;
        if (v.size() - i - 2 < n) break;
        const std::size_t want = static_cast<std::size_t>(side);
        bool better = best == v.size();
        if (!better) better = bestW >= want ? (w >= want && w < bestW) : w > bestW;
        if (better) {
            best = i;
            bestW = w;
        }
        i += 2 + n;
    }
    if (best == v.size()) return nullptr;
    const int w = static_cast<int>(v[best]), h = static_cast<int>(v[best + 1]);
    auto image = std::make_shared<Image>(w, h);
    // Each value is 0xAARRGGBB: in little-endian memory B, G, R, A, the byte order of Image.
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = image->row(y);
        for (int x = 0; x < w; ++x) {
            const std::uint32_t p = v[best + 2 + static_cast<std::size_t>(y) * w + x];
            row[4 * x] = static_cast<std::uint8_t>(p);
            row[4 * x + 1] = static_cast<std::uint8_t>(p >> 8);
            row[4 * x + 2] = static_cast<std::uint8_t>(p >> 16);
            row[4 * x + 3] = static_cast<std::uint8_t>(p >> 24);
        }
    }
    return image;
}

ImagePtr WindowIcons::icon(std::uint32_t window, int side) {
    std::lock_guard guard(mutex_);
    if (!connection_) connection_ = std::make_unique<Connection>(display_);
    if (!connection_->ok() || window == 0) return nullptr;
    xcb_connection_t* c = connection_->get();
    static_assert(sizeof(xcb_atom_t) == 4);
    const xcb_atom_t atom = connection_->atom("_NET_WM_ICON");
    xcb_generic_error_t* error = nullptr;
    auto r = reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, atom, XCB_ATOM_CARDINAL, 0, kMaxValues), &error));
    std::free(error);  // a window that went away
    if (!r || r->format != 32) return nullptr;
    const auto* data = static_cast<const std::uint32_t*>(xcb_get_property_value(r.get()));
    const int length = xcb_get_property_value_length(r.get()) / 4;
    return pick(std::vector<std::uint32_t>(data, data + length), side);
}

}  // namespace zendrik::x11
