#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/image.h"

namespace zendrik::x11 {

class Connection;

// The icon a window declares in _NET_WM_ICON: of the sizes it offers, the smallest at least
// `side` pixels wide, else the largest. Pixels are BGRA with alpha not premultiplied. Its own
// connection, opened on first use; any thread, one request at a time.
class WindowIcons {
  public:
    explicit WindowIcons(std::string display = {});
    ~WindowIcons();
    WindowIcons(const WindowIcons&) = delete;
    WindowIcons& operator=(const WindowIcons&) = delete;

    // None when the window has no usable icon or is gone.
    ImagePtr icon(std::uint32_t window, int side);

    // The chosen icon of a _NET_WM_ICON value (width, height, width × height ARGB values, repeated);
    // malformed entries end the list.
    static ImagePtr pick(const std::vector<std::uint32_t>& value, int side);

  private:
    std::string display_;
    std::mutex mutex_;
    std::unique_ptr<Connection> connection_;
};

}  // namespace zendrik::x11
