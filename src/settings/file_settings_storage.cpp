#include "settings/file_settings_storage.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "base/log.h"

namespace zendrik {

namespace {

using nlohmann::json;

constexpr std::string_view kTempPrefix = "settings.json.tmp-";

// Closes a file descriptor when it goes out of scope.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // Closes now and reports whether the close succeeded (a failed close may mean lost data).
    bool close() {
        int fd = fd_;
        fd_ = -1;
        return fd < 0 || ::close(fd) == 0;
    }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_;
};

std::string errnoText(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

bool isAbsolute(const char* path) {
    return path && path[0] == '/';
}

enum class ReadResult { ok, missing, failed };

// Far above any real settings file, which holds a few kilobytes.
constexpr off_t kMaxFileBytes = 1 << 20;
// The settings nest two levels deep; deeper files are not ours, and nesting without bound would
// exhaust the stack of the JSON library.
constexpr int kMaxDepth = 64;

// Reads a regular file of at most kMaxFileBytes. Symbolic links, FIFOs, devices, folders and larger
// files fail without being read, and without waiting for a writer.
ReadResult readFile(const std::string& path, std::string& content, std::string& error) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    if (!fd.valid()) {
        if (errno == ENOENT) return ReadResult::missing;
        error = errno == ELOOP ? path + " is a symbolic link" : errnoText("cannot open " + path);
        return ReadResult::failed;
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) {
        error = errnoText("cannot read " + path);
        return ReadResult::failed;
    }
    if (!S_ISREG(st.st_mode)) {
        error = path + " is not a regular file";
        return ReadResult::failed;
    }
    const std::string tooLarge = path + " is larger than " + std::to_string(kMaxFileBytes >> 20) + " MiB";
    if (st.st_size > kMaxFileBytes) {
        error = tooLarge;
        return ReadResult::failed;
    }
    content.clear();
    char buffer[16384];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errnoText("cannot read " + path);
            return ReadResult::failed;
        }
        if (n == 0) break;
        content.append(buffer, static_cast<size_t>(n));
        if (content.size() > static_cast<size_t>(kMaxFileBytes)) {  // grew while being read
            error = tooLarge;
            return ReadResult::failed;
        }
    }
    return ReadResult::ok;
}

// The deepest nesting of arrays and objects in JSON text (brackets inside strings not counted),
// stopping as soon as it passes `limit`.
int nestingDepth(std::string_view text, int limit) {
    int depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
            if (deepest > limit) break;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return deepest;
}

bool writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

std::string utcStamp() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&now, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &tm);
    return text;
}

// Parses the text as a JSON object; nothing (and the reason) when it is not one.
std::optional<json> parseObject(const std::string& content, std::string& error) {
    if (nestingDepth(content, kMaxDepth) > kMaxDepth) {
        error = "nested more than " + std::to_string(kMaxDepth) + " levels deep";
        return std::nullopt;
    }
    json value = json::parse(content, nullptr, false);
    if (value.is_discarded()) {
        error = "not valid JSON";
        return std::nullopt;
    }
    if (!value.is_object()) {
        error = "not a JSON object";
        return std::nullopt;
    }
    return value;
}

}  // namespace

FileSettingsStorage::FileSettingsStorage(std::string folder) : folder_(std::move(folder)) {
    while (folder_.size() > 1 && folder_.back() == '/') folder_.pop_back();
}

std::string FileSettingsStorage::defaultFolder() {
    // Relative values are ignored, as the XDG base directory rules say.
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (isAbsolute(config)) return std::string(config) + "/zendrik";
    const char* home = std::getenv("HOME");
    if (!isAbsolute(home)) {
        const passwd* pw = getpwuid(getuid());
        home = pw ? pw->pw_dir : nullptr;
    }
    if (!isAbsolute(home)) return {};
    return std::string(home) + "/.config/zendrik";
}

bool FileSettingsStorage::ensureFolder(std::string& error) {
    if (folder_.empty()) {
        error = "no settings folder (neither XDG_CONFIG_HOME nor HOME is set)";
        return false;
    }
    // Create every missing component with mode 0700.
    for (size_t slash = 1;; ++slash) {
        slash = folder_.find('/', slash);
        std::string part = folder_.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            error = errnoText("cannot create " + part);
            return false;
        }
        if (slash == std::string::npos) break;
    }
    struct stat st {};
    if (::stat(folder_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = folder_ + " is not a folder";
        return false;
    }
    return true;
}

json FileSettingsStorage::load() {
    std::lock_guard lock(mutex_);
    if (folder_.empty()) return json::object();

    // Temporary files of saves that were interrupted (a crash between write and rename).
    if (DIR* dir = ::opendir(folder_.c_str())) {
        std::vector<std::string> stale;
        while (dirent* entry = ::readdir(dir)) {
            std::string_view name = entry->d_name;
            if (name.starts_with(kTempPrefix)) stale.emplace_back(name);
        }
        ::closedir(dir);
        for (const auto& name : stale) ::unlink((folder_ + "/" + name).c_str());
    }

    std::string content, error;
    const std::string file = path();
    switch (readFile(file, content, error)) {
        case ReadResult::missing:
            return json::object();
        case ReadResult::ok:
            if (auto values = parseObject(content, error)) return *values;
            break;
        case ReadResult::failed:
            break;
    }

    // Keep the user's file: move it aside and start from the defaults.
    std::string aside = file + ".corrupt-" + utcStamp();
    struct stat st {};
    for (int n = 1; ::lstat(aside.c_str(), &st) == 0; ++n)
        aside = file + ".corrupt-" + utcStamp() + "-" + std::to_string(n);
    if (::rename(file.c_str(), aside.c_str()) == 0) {
        logLine("Zendrik: settings file " + file + " could not be read (" + error + "); moved it to " +
                aside + " and started from the defaults");
    } else {
        keepBadFile_ = true;
        logLine("Zendrik: settings file " + file + " could not be read (" + error + ") nor moved aside (" +
                std::strerror(errno) + "); using the defaults and leaving the file alone");
    }
    return json::object();
}

bool FileSettingsStorage::save(const json& values) {
    std::lock_guard lock(mutex_);
    std::string error;
    auto fail = [&](const std::string& why) {
        logLine("Zendrik: settings not saved: " + why);
        return false;
    };
    if (keepBadFile_) return fail("the unreadable file " + path() + " is in the way");
    if (!ensureFolder(error)) return fail(error);

    const std::string text = values.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
    std::string temp = folder_ + "/" + std::string(kTempPrefix) + "XXXXXX";
    Fd fd(::mkostemp(temp.data(), O_CLOEXEC));  // mode 0600
    if (!fd.valid()) return fail(errnoText("cannot create a file in " + folder_));
    if (!writeAll(fd.get(), text) || ::fsync(fd.get()) != 0 || !fd.close()) {
        std::string why = errnoText("cannot write " + temp);
        ::unlink(temp.c_str());
        return fail(why);
    }
    if (::rename(temp.c_str(), path().c_str()) != 0) {
        std::string why = errnoText("cannot replace " + path());
        ::unlink(temp.c_str());
        return fail(why);
    }
    // The rename itself must reach the disk too.
    Fd dir(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.valid() || ::fsync(dir.get()) != 0) return fail(errnoText("cannot flush " + folder_));
    return true;
}

json FileSettingsStorage::loadDomain(std::string_view domain) {
    std::lock_guard lock(mutex_);
    // Domains are reverse-domain names; nothing that could leave the folder.
    if (folder_.empty() || domain.empty() || domain.front() == '.' ||
        domain.find('/') != std::string_view::npos)
        return json::object();
    const std::string file = folder_ + "/" + std::string(domain) + ".json";
    std::string content, error;
    switch (readFile(file, content, error)) {
        case ReadResult::missing:
            return json::object();
        case ReadResult::ok:
            if (auto values = parseObject(content, error)) return *values;
            break;
        case ReadResult::failed:
            break;
    }
    logLine("Zendrik: old settings " + file + " ignored: " + error);
    return json::object();
}

}  // namespace zendrik
