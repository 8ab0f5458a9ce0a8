/*
 * Picks the folder of the bridge sockets from the environment, makes it private to this user and
 * lists the sockets in it. ensureDir() may create, tighten and tidy the folder, while all() only
 * reads and returns nothing unless isPrivateDir() already holds.
 */
#include "bridge/bridge_paths.h"

#include <dirent.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/log.h"

namespace zendrik {

namespace {

std::string envOr(const char* name, const std::string& fallback) {
    const char* v = std::getenv(name);
    return (v && *v) ? std::string(v) : fallback;
}

std::string homeDir() {
    return envOr("HOME", "/tmp");
}

bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

void makeDirs(const std::string& path, mode_t mode) {
    // For "/a/b" this makes "/a" and then "/a/b". Results are ignored because existing folders
    // fail too; ensureDir() checks the final folder itself.
    for (std::size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos == path.size() || path[pos] == '/') ::mkdir(path.substr(0, pos).c_str(), mode);
    }
}

}  // namespace

std::string BridgePaths::dir() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) return std::string(runtime) + "/zendrik";
    return envOr("XDG_CACHE_HOME", homeDir() + "/.cache") + "/zendrik";
}

std::string BridgePaths::socket(std::uint32_t pid) {
    return dir() + "/bridge-" + std::to_string(pid) + ".sock";
}

bool BridgePaths::isPrivateDir(const std::string& path) {
    struct stat st {};
    // lstat() does not follow a symbolic link, so a link in place of the folder is refused even
    // when its target is private.
    if (::lstat(path.c_str(), &st) != 0) return false;
    // A mode of 0750 leaves 050 under the mask and is refused; 0700 leaves 0.
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

bool BridgePaths::ensureDir() {
    const std::string d = dir();
    // Intermediate folders (only ever made under the cache fallback) follow the usual 0700 of XDG.
    makeDirs(d, 0700);
    struct stat st {};
    if (::lstat(d.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    if ((st.st_mode & 077) != 0 && ::chmod(d.c_str(), 0700) != 0) return false;
    // chmod() works on the path, so the folder is examined again after the change.
    if (!isPrivateDir(d)) return false;
    // What another user left while the folder was open (a socket of their own that would receive
    // our queries) goes now that nobody else can add to it.
    if (DIR* listing = ::opendir(d.c_str())) {
        // Names are collected first and removed after closedir(), so that deleting does not
        // disturb the listing.
        std::vector<std::string> foreign;
        while (dirent* e = ::readdir(listing)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            struct stat entry {};
            if (::lstat((d + "/" + name).c_str(), &entry) == 0 && entry.st_uid != ::geteuid())
                foreign.push_back(name);
        }
        ::closedir(listing);
        for (const std::string& name : foreign) {
            const std::string path = d + "/" + name;
            // unlink() refuses folders, so rmdir() follows and removes one only when it is empty;
            // the error logged below is the one from rmdir().
            if (::unlink(path.c_str()) == 0 || ::rmdir(path.c_str()) == 0)
                logLine("Zendrik bridge: removed " + path + ", which belongs to another user");
            else
                logLine("Zendrik bridge: cannot remove " + path +
                        ", which belongs to another user: " + std::strerror(errno));
        }
    }
    return true;
}

std::vector<std::string> BridgePaths::all() {
    std::vector<std::string> out;
    const std::string d = dir();
    if (!isPrivateDir(d)) return out;
    DIR* listing = ::opendir(d.c_str());
    if (!listing) return out;
    while (dirent* e = ::readdir(listing)) {
        const std::string name = e->d_name;
        // Only the name is tested, so a socket file left by an ended host is listed as well.
        if (name.rfind("bridge-", 0) == 0 && endsWith(name, ".sock")) out.push_back(d + "/" + name);
    }
    ::closedir(listing);
    return out;
}

std::optional<sockaddr_un> bridgeSocketAddress(const std::string& path) {
    // An embedded NUL would end the path early in the address, and two different strings could
    // then name the same socket.
    if (path.empty() || path.size() > kSocketPathBytes || path.find('\0') != std::string::npos)
        return std::nullopt;
    sockaddr_un addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), path.size());
    return addr;
}

}  // namespace zendrik
