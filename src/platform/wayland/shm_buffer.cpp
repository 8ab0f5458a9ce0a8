/*
 * Gets pixel memory that this process and the compositor both map: an anonymous file is sized,
 * sealed, mapped here and wrapped in a wl_buffer. A step that fails leaves its message in error_
 * and buffer_ null, so ok() comes before any use. From setBusy() on, the buffer counts as in use
 * until the compositor's release event is dispatched.
 */
#include "platform/wayland/shm_buffer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstring>

namespace zendrik::wayland {
namespace {

const wl_buffer_listener kBufferListener = {
    [](void* data, wl_buffer*) { *static_cast<bool*>(data) = false; }};

}  // namespace

ShmBuffer::ShmBuffer(wl_shm* shm, int width, int height, int stride, std::uint32_t format)
    : width_(width), height_(height), stride_(stride), format_(format) {
    if (!shm || width <= 0 || height <= 0 || stride < 4 * width) {
        error_ = "a shared-memory buffer needs a positive size";
        return;
    }
    size_ = static_cast<std::size_t>(stride) * static_cast<std::size_t>(height);
    const int fd = memfd_create("zendrik-shm", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        error_ = std::string("memfd_create: ") + std::strerror(errno);
        return;
    }
    if (ftruncate(fd, static_cast<off_t>(size_)) != 0) {
        error_ = std::string("ftruncate: ") + std::strerror(errno);
        close(fd);
        return;
    }
    fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_SEAL);
    data_ = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (data_ == MAP_FAILED) {
        data_ = nullptr;
        error_ = std::string("mmap: ") + std::strerror(errno);
        close(fd);
        return;
    }
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<int32_t>(size_));
    buffer_ = wl_shm_pool_create_buffer(pool, 0, width, height, stride, format);
    // The buffer keeps the pool's memory alive and the mapping outlasts the descriptor, so both
    // can go here.
    wl_shm_pool_destroy(pool);
    close(fd);
    // The listener writes to busy_ through this address, which holds because the object cannot be
    // copied.
    wl_buffer_add_listener(buffer_, &kBufferListener, &busy_);
}

ShmBuffer::~ShmBuffer() {
    if (buffer_) wl_buffer_destroy(buffer_);
    if (data_) munmap(data_, size_);
}

}  // namespace zendrik::wayland
