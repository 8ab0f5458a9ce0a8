#pragma once

#include <sys/un.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zendrik {

// Where the bridge sockets live: one socket per host process, named after its process id.
struct BridgePaths {
    // $XDG_RUNTIME_DIR/zendrik; without XDG_RUNTIME_DIR, $XDG_CACHE_HOME/zendrik (default
    // ~/.cache/zendrik).
    static std::string dir();
    // dir() + "/bridge-" + pid + ".sock"
    static std::string socket(std::uint32_t pid);
    // Every "bridge-*.sock" entry of dir() in listing order; empty when the folder is missing, cannot
    // be listed or is not a private folder of this user.
    static std::vector<std::string> all();

    // Creates dir() (mode 0700) when missing and checks that it is a real folder owned by this user
    // that nobody else can enter; a folder of ours with looser permissions is tightened, and every
    // entry in it that belongs to another user (planted while it was open) is removed. False when
    // the folder cannot be used.
    static bool ensureDir();
    // True when `path` is a folder owned by this user with no access for group or others.
    static bool isPrivateDir(const std::string& path);
};

// The longest socket path the address holds (Linux's sun_path, less its closing NUL).
inline constexpr std::size_t kSocketPathBytes = sizeof(sockaddr_un::sun_path) - 1;

// The socket address used alike by the host's bind and the client's connect: zero-filled, AF_UNIX,
// the path followed by NUL. Nothing for a longer path: both sides refuse it, as a cut path would
// make the app miss its host and two hosts share one name.
std::optional<sockaddr_un> bridgeSocketAddress(const std::string& path);

}  // namespace zendrik
