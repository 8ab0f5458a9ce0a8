// libFuzzer target over the host's input handling: the frames from the browser and the line
// splitting of what apps send.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "bridge/bridge_host.h"
#include "bridge/bridge_io.h"

using namespace zendrik;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    // As the browser's stream on standard input.
    const int fd = ::memfd_create("frames", MFD_CLOEXEC);
    if (fd < 0) std::abort();
    if (!writeAll(fd, bytes) || ::lseek(fd, 0, SEEK_SET) != 0) std::abort();
    std::size_t consumed = 0;
    BridgeHost::readFrames(fd, [&](std::string&& message) {
        consumed += 4 + message.size();
        if (consumed > size) std::abort();
    });
    ::close(fd);

    // As an app's connection, cut into reads where the first byte says.
    constexpr std::size_t maxLine = 64;
    LineSplitter splitter(maxLine);
    const std::size_t step = size ? 1 + data[0] % 97 : 1;
    for (std::size_t at = 0; at < size; at += step) {
        auto res = splitter.push(bytes.substr(at, step));
        for (const auto& line : res.lines)
            if (line.size() > maxLine || line.find('\n') != std::string::npos) std::abort();
        if (splitter.pendingBytes() > maxLine) std::abort();
    }
    return 0;
}
