#include "bridge/native_host_installer.h"

#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>

#include "bridge/bridge_io.h"

namespace zendrik {

namespace {

bool readFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Replaces the file through a temporary one beside it, so a reader never sees half a manifest.
bool writeFile(const std::string& path, const std::string& content) {
    const std::string tmp = path + ".tmp-" + std::to_string(::getpid());
    Fd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
    if (!fd) return false;
    const bool ok = writeAll(fd.get(), content) && ::fsync(fd.get()) == 0;
    fd.reset();
    if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace

const std::vector<std::string>& NativeHostInstaller::extensionIDs() {
    static const std::vector<std::string> ids{"gkjbfaembdbecohimennfepccbkaoigm"};
    return ids;
}

const std::vector<std::string>& NativeHostInstaller::browsers() {
    static const std::vector<std::string> folders{
        "google-chrome", "google-chrome-beta",          "google-chrome-unstable",
        "chromium",      "BraveSoftware/Brave-Browser", "microsoft-edge",
        "vivaldi"};
    return folders;
}

std::string NativeHostInstaller::manifest(const std::string& executable) {
    nlohmann::json origins = nlohmann::json::array();
    for (const std::string& id : extensionIDs()) origins.push_back("chrome-extension://" + id + "/");
    // nlohmann's objects keep their keys sorted.
    const nlohmann::json m = {{"name", name},
                              {"description", "Lets Zendrik search your browser tabs"},
                              {"path", executable},
                              {"type", "stdio"},
                              {"allowed_origins", origins}};
    return m.dump(2) + "\n";
}

std::vector<std::string> NativeHostInstaller::install(const std::string& executable,
                                                      const std::string& baseFolder) {
    std::vector<std::string> written;
    if (executable.empty()) return written;
    std::string content;
    try {
        content = manifest(executable);
    } catch (const nlohmann::json::exception&) {
        return written;
    }
    for (const std::string& browser : browsers()) {
        const std::string browserFolder = baseFolder + "/" + browser;
        struct stat st {};
        if (::stat(browserFolder.c_str(), &st) != 0) continue;  // not installed for this user
        const std::string hosts = browserFolder + "/NativeMessagingHosts";
        ::mkdir(hosts.c_str(), 0755);
        const std::string file = hosts + "/" + name + ".json";
        std::string existing;
        if (readFile(file, existing) && existing == content) continue;
        if (writeFile(file, content)) written.push_back(file);
    }
    return written;
}

void NativeHostInstaller::install() {
    char buf[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return;
    const std::string executable(buf, static_cast<std::size_t>(n));
    const char* config = std::getenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    std::string base;
    if (config && *config == '/')
        base = config;
    else if (home && *home)
        base = std::string(home) + "/.config";
    else
        return;
    install(executable, base);
}

}  // namespace zendrik
