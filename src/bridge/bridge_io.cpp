/*
 * Byte-level helpers of the bridge: reads and writes of exact sizes, length-prefixed frames,
 * closing of owned descriptors, and a line splitter that keeps an unfinished line between calls.
 */
#include "bridge/bridge_io.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zendrik {

std::optional<std::string> readExactly(int fd, std::size_t n) {
    // The buffer grows with what arrives, so a length that promises more than comes costs nothing.
    std::string out;
    std::size_t got = 0;
    while (got < n) {
        // Grows only when full, by at least 64 KiB and at most doubling after that: for n = 200000
        // the sizes are 65536, 131072 and 200000.
        if (out.size() == got) out.resize(got + std::min(n - got, std::max<std::size_t>(got, kReadChunk)));
        ssize_t r = ::read(fd, out.data() + got, out.size() - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return std::nullopt;
        got += static_cast<std::size_t>(r);
    }
    return out;
}

bool writeAll(int fd, std::string_view data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t w = ::write(fd, data.data() + done, data.size() - done);
        if (w <= 0) return false;
        done += static_cast<std::size_t>(w);
    }
    return true;
}

std::string nativeFrame(std::string_view message) {
    const auto len = static_cast<std::uint32_t>(message.size());
    std::string out(4 + message.size(), '\0');
    std::memcpy(out.data(), &len, 4);
    std::memcpy(out.data() + 4, message.data(), message.size());
    return out;
}

void Fd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

LineSplitter::Result LineSplitter::push(std::string_view bytes) {
    Result res;
    while (!bytes.empty()) {
        const std::size_t nl = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, nl);
        // A line of exactly maxLine_ bytes still passes. With a limit of 5, "abc" followed by
        // "def\nok\n" gives one dropped line and then "ok", because the newline ends the
        // discarding.
        if (!discarding_ && pending_.size() + piece.size() > maxLine_) {
            discarding_ = true;
            pending_.clear();
        }
        if (!discarding_) pending_.append(piece);
        if (nl == std::string_view::npos) break;
        if (discarding_) {
            ++res.dropped;
            discarding_ = false;
        } else {
            res.lines.push_back(std::move(pending_));
        }
        // A moved-from string has an unspecified value, so it is emptied explicitly before the
        // next line.
        pending_.clear();
        bytes.remove_prefix(nl + 1);
    }
    return res;
}

}  // namespace zendrik
