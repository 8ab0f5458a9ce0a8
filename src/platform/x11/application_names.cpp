/*
 * Finds a readable application name for a window from the desktop entries on disk. The first call
 * of name() scans the folders into two maps, one keyed by StartupWMClass and one by file name, and
 * later calls only look up there. Keys are lower-cased both when stored and when looked up, so
 * case never matters. mutex_ covers the scan and the lookups.
 */
#include "platform/x11/application_names.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace zendrik::x11 {
namespace {

// Works byte by byte. The unsigned char matters, because tolower is undefined for the negative
// values a plain char can hold.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

struct Entry {
    std::string name;
    std::string wmClass;
    bool hidden = false;
};

// The unlocalised Name and the StartupWMClass of the [Desktop Entry] group; a bounded read.
Entry readEntry(const std::filesystem::path& path) {
    Entry e;
    std::ifstream in(path);
    std::string line;
    bool inGroup = false;
    // The line limit keeps a huge or wrongly named file from holding up the scan, which runs under
    // the lock.
    for (int n = 0; n < 400 && std::getline(in, line); ++n) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            // The next group header ends the read, so the Name of an action group further down
            // cannot replace the application's own.
            if (inGroup) break;
            inGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inGroup) continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        while (!key.empty() && key.back() == ' ') key.pop_back();
        while (!value.empty() && value.front() == ' ') value.erase(value.begin());
        // Keys have to match exactly, so a translated "Name[de]" is passed over.
        if (key == "Name")
            e.name = value;
        else if (key == "StartupWMClass")
            e.wmClass = value;
        else if (key == "Hidden")
            e.hidden = value == "true";
    }
    return e;
}

// Linux cuts comm to 15 characters, so long names come back shortened. A process that has ended
// gives an empty string.
std::string processName(std::int64_t pid) {
    if (pid <= 0) return {};
    std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

}  // namespace

std::vector<std::string> ApplicationNames::entryFolders() {
    std::vector<std::string> out;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    // Relative paths are ignored here and in XDG_DATA_DIRS, as the base directory specification
    // demands.
    if (dataHome && *dataHome == '/')
        out.push_back(std::string(dataHome) + "/applications");
    else if (home && *home)
        out.push_back(std::string(home) + "/.local/share/applications");
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::stringstream list(dirs && *dirs ? dirs : "/usr/local/share:/usr/share");
    std::string dir;
    while (std::getline(list, dir, ':'))
        if (!dir.empty() && dir[0] == '/') out.push_back(dir + "/applications");
    return out;
}

ApplicationNames::ApplicationNames(std::vector<std::string> folders) : folders_(std::move(folders)) {}

// The caller must hold mutex_. The flag is set before the scan, so folders that are missing or
// unreadable are not tried again on each call.
void ApplicationNames::load() {
    if (loaded_) return;
    loaded_ = true;
    if (folders_.empty()) folders_ = entryFolders();
    namespace fs = std::filesystem;
    for (const std::string& folder : folders_) {
        std::error_code ec;
        // The folder and one level below it (vendor folders such as kde4/).
        for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec),
             end;
             !ec && it != end; it.increment(ec)) {
            // Entries directly in the folder have depth 0 and those in a vendor folder depth 1;
            // anything deeper is skipped and not descended into.
            if (it.depth() > 1) {
                it.disable_recursion_pending();
                continue;
            }
            if (it->path().extension() != ".desktop" || !it->is_regular_file(ec)) continue;
            Entry e = readEntry(it->path());
            if (e.hidden || e.name.empty()) continue;
            // Earlier folders win: the user's own entries before the system's.
            if (!e.wmClass.empty()) byWmClass_.emplace(lower(e.wmClass), e.name);
            // "org.example.Editor.desktop" is stored as "org.example.editor", since stem drops
            // only the last extension. emplace leaves an existing key alone, which is what gives
            // earlier folders their precedence.
            byFileName_.emplace(lower(it->path().stem().string()), e.name);
        }
    }
}

std::string ApplicationNames::name(const std::string& instance, const std::string& wmClass,
                                   std::int64_t pid) {
    {
        std::lock_guard guard(mutex_);
        load();
        // Both keys are tried against StartupWMClass before either is tried as a file name, as the
        // entry's explicit statement is the stronger evidence. Within a map the class goes before
        // the instance.
        for (const auto* map : {&byWmClass_, &byFileName_}) {
            for (const std::string* key : {&wmClass, &instance}) {
                if (key->empty()) continue;
                if (auto it = map->find(lower(*key)); it != map->end()) return it->second;
            }
        }
    }
    // Without an entry the raw class or instance is returned in its original case. The process is
    // asked last, outside the lock, because reading it touches no shared state.
    if (!wmClass.empty()) return wmClass;
    if (!instance.empty()) return instance;
    return processName(pid);
}

}  // namespace zendrik::x11
