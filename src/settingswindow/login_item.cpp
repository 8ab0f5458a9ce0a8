/*
 * Switches starting at login on and off through a desktop entry in the XDG autostart folders, and
 * tells whether it is on. forUser() takes the user's folder and the system folders from the
 * environment, and the other methods work from those. A readable user entry outranks a system one,
 * so switching off either removes the user's entry or, where a system entry exists, writes one
 * that hides it. Functions that change files return an error text, and nothing on success.
 */
#include "settingswindow/login_item.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/l10n.h"

namespace zendrik {

namespace {

// Accepts the null that getenv() gives for an unset variable, so unset and relative values are
// treated alike.
bool isAbsolute(const char* path) {
    return path && path[0] == '/';
}

std::string errnoText(int error) {
    return std::strerror(error);
}

// Nothing means the file could not be opened; an empty file gives an empty string and so still
// counts as an entry.
std::optional<std::string> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Creates the folder and its missing parents (mode 0700 for new ones).
std::optional<std::string> makeFolders(const std::string& folder) {
    // The search starts at 1 to skip the root slash. "/a/b" makes "/a" first and then, when no
    // slash is left, the whole path.
    for (std::size_t slash = 1;; ++slash) {
        slash = folder.find('/', slash);
        const std::string part = folder.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return L("Couldn’t create the folder %@: %@", part, errnoText(errno));
        if (slash == std::string::npos) break;
    }
    // mkdir() reports EEXIST for a plain file too, so the final path is checked. stat() follows
    // links, so a link to a folder is accepted.
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return L("%@ is not a folder.", folder);
    return std::nullopt;
}

// Writes the file through a temporary file beside it, so that the entry is either the old one or
// the new one, never half written.
std::optional<std::string> writeAtomically(const std::string& path, const std::string& content) {
    const std::string folder = path.substr(0, path.rfind('/'));
    if (auto error = makeFolders(folder)) return error;
    // The temporary file lies in the target folder because rename() replaces a file atomically
    // only within one file system. mkstemp() fills in the X's in place, so temp holds the real
    // name afterwards.
    std::string temp = folder + "/.zendrik.desktop.XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0) return L("Couldn’t write to %@: %@", folder, errnoText(errno));
    std::size_t done = 0;
    int error = 0;
    // write() may take fewer bytes than offered, so each round goes on from done; an interrupted
    // call is repeated.
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = errno;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // mkstemp() creates the file with mode 0600. From here the first error is kept and skips the
    // later steps, except close(), which runs in any case so that the descriptor is not leaked.
    if (!error && ::fchmod(fd, 0644) != 0) error = errno;
    // Flushed before the rename, so that after a crash the final name does not stand for content
    // that never reached the disk.
    if (!error && ::fsync(fd) != 0) error = errno;
    if (::close(fd) != 0 && !error) error = errno;
    if (!error && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
    if (error) {
        ::unlink(temp.c_str());
        // Uses the saved number, because unlink() may have changed errno.
        return L("Couldn’t write %@: %@", path, errnoText(error));
    }
    return std::nullopt;
}

// Removes the carriage return too, so lines ending in CRLF compare like others. A blank line gives
// an empty string.
std::string trim(std::string_view s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(" \t\r");
    return std::string(s.substr(b, e - b + 1));
}

}  // namespace

// Escapes in two passes whose order matters: the backslashes added for the quotes must themselves
// be doubled for the string value. One backslash in the path therefore ends up as four, a dollar
// sign gets two in front of it, and "100%" becomes "100%%".
std::string desktopEntryExec(std::string_view program) {
    // Inside a quoted argument, ", `, $ and \ take a backslash.
    std::string quoted = "\"";
    for (char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    // The value is a string first: its own escapes apply on top, and % starts a field code.
    std::string out;
    for (char c : quoted) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            case '%':
                out += "%%";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// An entry counts as enabled unless its main group says otherwise, so empty content answers true.
// The values are compared exactly: "Hidden=True" does not disable it.
bool autostartEntryEnabled(std::string_view content) {
    bool inMain = false;
    std::istringstream in{std::string(content)};
    std::string line;
    while (std::getline(in, line)) {
        const std::string t = trim(line);
        if (t.empty() || t[0] == '#') continue;
        if (t[0] == '[') {
            // Each group header switches this on or off, so a Hidden key in another group has no
            // effect.
            inMain = t == "[Desktop Entry]";
            continue;
        }
        if (!inMain) continue;
        const auto eq = t.find('=');
        if (eq == std::string::npos) continue;
        // Blanks around the equals sign are dropped, so "Hidden = true" matches as well.
        const std::string key = trim(std::string_view(t).substr(0, eq));
        const std::string value = trim(std::string_view(t).substr(eq + 1));
        if (key == "Hidden" && value == "true") return false;
        if (key == "X-GNOME-Autostart-enabled" && value == "false") return false;
    }
    return true;
}

// Trailing slashes go because path() adds its own: "/home/u/.config//" becomes "/home/u/.config".
// A lone "/" is kept.
XdgAutostart::XdgAutostart(std::string configHome, std::vector<std::string> configDirs,
                           std::string executable)
    : configHome_(std::move(configHome)),
      configDirs_(std::move(configDirs)),
      executable_(std::move(executable)) {
    while (configHome_.size() > 1 && configHome_.back() == '/') configHome_.pop_back();
}

XdgAutostart XdgAutostart::forUser(std::string executable) {
    // Relative values are ignored, as the XDG base directory rules say.
    std::string home;
    // When neither variable holds an absolute path, home stays empty; path() is then empty too,
    // setEnabled() reports an error and isEnabled() looks only at the system folders.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); isAbsolute(config))
        home = config;
    else if (const char* h = std::getenv("HOME"); isAbsolute(h))
        home = std::string(h) + "/.config";
    std::vector<std::string> dirs;
    const char* list = std::getenv("XDG_CONFIG_DIRS");
    // An empty list counts as unset.
    std::string all = list && *list ? list : "/etc/xdg";
    std::size_t start = 0;
    while (start <= all.size()) {
        const std::size_t colon = std::min(all.find(':', start), all.size());
        std::string dir = all.substr(start, colon - start);
        // Empty and relative parts are skipped. The order of the rest is kept, since systemEntry()
        // takes the first match.
        if (!dir.empty() && dir[0] == '/') dirs.push_back(std::move(dir));
        start = colon + 1;
    }
    return XdgAutostart(std::move(home), std::move(dirs), std::move(executable));
}

std::string XdgAutostart::path() const {
    if (configHome_.empty()) return {};
    return configHome_ + "/autostart/" + std::string(entryName);
}

// The first folder with a readable entry decides, even if that entry is a disabled one.
std::optional<std::string> XdgAutostart::systemEntry() const {
    for (const std::string& dir : configDirs_)
        if (auto content = readFile(dir + "/autostart/" + std::string(entryName))) return content;
    return std::nullopt;
}

bool XdgAutostart::isEnabled() const {
    // The user's entry, where there is one, decides in place of the system's.
    if (const std::string p = path(); !p.empty())
        if (auto content = readFile(p)) return autostartEntryEnabled(*content);
    // Reached when there is no user folder or its entry cannot be read. Without a system entry
    // either, the answer is false.
    auto system = systemEntry();
    return system && autostartEntryEnabled(*system);
}

std::optional<std::string> XdgAutostart::setEnabled(bool on) {
    const std::string p = path();
    if (p.empty()) return L("There is no configuration folder: neither XDG_CONFIG_HOME nor HOME is set.");
    if (on) {
        // A relative path would point to another file, or to none, from a different working
        // folder.
        if (executable_.empty() || executable_[0] != '/')
            return L("Zendrik couldn’t find its own program file.");
        const std::string entry =
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Zendrik\n"
            "Comment=Find text anywhere on the screen\n"
            "Icon=zendrik\n"
            "Exec=" +
            desktopEntryExec(executable_) +
            "\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n";
        // Written even when a system entry exists, because it also replaces an earlier user entry
        // that hid it.
        return writeAtomically(p, entry);
    }
    if (systemEntry()) {
        // A system entry stays; the user's entry of the same name hides it.
        return writeAtomically(p, "[Desktop Entry]\nType=Application\nName=Zendrik\nHidden=true\n");
    }
    // A missing file is what was asked for, so switching off twice succeeds.
    if (::unlink(p.c_str()) != 0 && errno != ENOENT) return L("Couldn’t remove %@: %@", p, errnoText(errno));
    return std::nullopt;
}

}  // namespace zendrik
