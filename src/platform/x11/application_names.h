#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace zendrik::x11 {

// The names people know applications by, for windows: the Name of the application's desktop
// entry (found by the window's WM_CLASS: the entry's StartupWMClass, else its file name), else the
// window's class, else the process name. Desktop entries are read once, on first use.
class ApplicationNames {
  public:
    // The folders holding desktop entries, most important first: $XDG_DATA_HOME/applications
    // (~/.local/share) and each of $XDG_DATA_DIRS (/usr/local/share:/usr/share) + /applications.
    static std::vector<std::string> entryFolders();

    // Reads the entries of `folders` (default: entryFolders()) on first use.
    explicit ApplicationNames(std::vector<std::string> folders = {});

    // Empty when nothing names the window's application.
    std::string name(const std::string& instance, const std::string& wmClass, std::int64_t pid);

  private:
    void load();

    std::mutex mutex_;
    std::vector<std::string> folders_;
    bool loaded_ = false;
    std::map<std::string, std::string> byWmClass_;   // lower-cased StartupWMClass -> Name
    std::map<std::string, std::string> byFileName_;  // lower-cased file name without ".desktop" -> Name
};

}  // namespace zendrik::x11
