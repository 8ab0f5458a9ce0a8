#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/image.h"
#include "platform/wayland/shm_buffer.h"
#include "platform/wayland/wayland_connection.h"

namespace zendrik::wayland {

// Copies of one output's pixels through wlr-screencopy into a shared-memory buffer (kept for the
// next copy of the same size), cursor not shown. Blocking; use from the connection's thread.
class OutputCopier {
  public:
    explicit OutputCopier(Connection& connection) : c_(connection) {}

    struct Options {
        // Wait until something on the output changes (copy_with_damage) and report what did.
        bool withDamage = false;
        int timeoutMs = 3000;
        // While waiting, also wakes up when this descriptor becomes readable, and gives up when
        // `cancelled` says so.
        int wakeFd = -1;
        std::function<bool()> cancelled;
    };

    // Copies the output (registry name `global`) into `image` (B, G, R, A with A = 255, row 0 at
    // the top), with the damaged rectangles in `damage` when asked; an error text, empty on
    // success. "cancelled" when `cancelled` ended the wait.
    std::string copy(std::uint32_t global, const Options& options, Image& image,
                     std::vector<PixelRect>* damage = nullptr);

  private:
    Connection& c_;
    std::unique_ptr<ShmBuffer> buffer_;
};

// `image` resampled (nearest pixel) to width × height; the same image when it has that size.
void resampleTo(Image& image, int width, int height);
// The mean of each block of `image` that maps to one pixel of a width × height image.
Image boxDownscale(const Image& image, int width, int height);

}  // namespace zendrik::wayland
