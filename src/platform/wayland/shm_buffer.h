#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct wl_shm;
struct wl_buffer;

namespace zendrik::wayland {

// A wl_buffer in shared memory (a sealed memfd), unmapped and destroyed with the object.
class ShmBuffer {
  public:
    // `format` is a wl_shm format (WL_SHM_FORMAT_ARGB8888, XRGB8888, ...); 4 bytes a pixel.
    ShmBuffer(wl_shm* shm, int width, int height, int stride, std::uint32_t format);
    ~ShmBuffer();
    ShmBuffer(const ShmBuffer&) = delete;
    ShmBuffer& operator=(const ShmBuffer&) = delete;

    bool ok() const { return buffer_ != nullptr; }
    const std::string& error() const { return error_; }
    wl_buffer* buffer() const { return buffer_; }
    std::uint8_t* data() const { return static_cast<std::uint8_t*>(data_); }
    int width() const { return width_; }
    int height() const { return height_; }
    int stride() const { return stride_; }
    std::uint32_t format() const { return format_; }
    std::size_t size() const { return size_; }
    // Whether it fits a request for these dimensions.
    bool fits(int width, int height, int stride, std::uint32_t format) const {
        return ok() && width == width_ && height == height_ && stride == stride_ && format == format_;
    }

    // Whether the compositor still reads it (attached and not yet released).
    bool busy() const { return busy_; }
    void setBusy() { busy_ = true; }

  private:
    std::string error_;
    int width_ = 0, height_ = 0, stride_ = 0;
    std::uint32_t format_ = 0;
    std::size_t size_ = 0;
    void* data_ = nullptr;
    wl_buffer* buffer_ = nullptr;
    bool busy_ = false;
};

}  // namespace zendrik::wayland
