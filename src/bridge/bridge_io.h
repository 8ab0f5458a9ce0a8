#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zendrik {

// Frames from the browser announcing this many bytes or more end the host.
inline constexpr std::uint32_t kMaxFrameFromBrowser = 1u << 26;
// The browser closes the port on a frame to it that is longer than this.
inline constexpr std::size_t kMaxFrameToBrowser = 1u << 20;
// Size of every read from a socket.
inline constexpr std::size_t kReadChunk = 65536;
// Bytes the host keeps waiting for one app connection; a connection that lets more pile up is
// closed (a message is always taken while nothing waits, however long).
inline constexpr std::size_t kMaxAppQueue = 4u << 20;
// Bytes the host keeps waiting for the browser; beyond them it stops reading app connections until
// the browser has taken some.
inline constexpr std::size_t kMaxBrowserQueue = 4u << 20;

// Reads until n bytes have arrived; nothing on end of input or an error before that.
std::optional<std::string> readExactly(int fd, std::size_t n);
// Writes every byte, repeating after partial writes; false as soon as a write returns 0 or fails.
bool writeAll(int fd, std::string_view data);
// The 4-byte native-order length followed by the message.
std::string nativeFrame(std::string_view message);

// An owned file descriptor, closed when the owner goes.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& o) noexcept : fd_(o.release()) {}
    Fd& operator=(Fd&& o) noexcept {
        if (this != &o) reset(o.release());
        return *this;
    }
    ~Fd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        int f = fd_;
        fd_ = -1;
        return f;
    }
    void reset(int fd = -1);

  private:
    int fd_ = -1;
};

// Cuts a byte stream into newline-terminated lines (the newline removed). A line longer than
// maxLine is dropped whole, also when it arrives in many pieces, so that a peer without newlines
// cannot make the pending bytes grow without bound.
class LineSplitter {
  public:
    explicit LineSplitter(std::size_t maxLine) : maxLine_(maxLine) {}

    struct Result {
        std::vector<std::string> lines;  // complete lines in order, empty ones included
        std::size_t dropped = 0;         // lines dropped for their length
    };
    Result push(std::string_view bytes);
    std::size_t pendingBytes() const { return pending_.size(); }

  private:
    std::size_t maxLine_;
    std::string pending_;
    bool discarding_ = false;  // inside a line already found too long
};

}  // namespace zendrik
