#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settingswindow/settings_window_ports.h"

namespace zendrik {

// The login item as the XDG autostart rules have it: the entry "zendrik.desktop" in the
// "autostart" folder of the user's configuration folder ($XDG_CONFIG_HOME, else ~/.config) starts
// the program at login. An entry of the same name in a system folder ($XDG_CONFIG_DIRS, else
// /etc/xdg) starts it too, unless the user's entry hides it.
class XdgAutostart : public LoginItem {
  public:
    static constexpr std::string_view entryName = "zendrik.desktop";

    // `configHome`: the user's configuration folder; `configDirs`: the system's, most important
    // first; `executable`: the absolute path of the program to start.
    XdgAutostart(std::string configHome, std::vector<std::string> configDirs, std::string executable);
    // The folders of the environment's XDG variables.
    static XdgAutostart forUser(std::string executable);

    bool isEnabled() const override;
    // On: writes the user's entry (atomically). Off: removes it, or hides a system entry.
    std::optional<std::string> setEnabled(bool on) override;

    // The user's entry.
    std::string path() const;

  private:
    std::optional<std::string> systemEntry() const;

    std::string configHome_;
    std::vector<std::string> configDirs_;
    std::string executable_;
};

// The Exec value that runs `program` without arguments: quoted, with the characters the
// desktop-entry format reserves escaped (quoting, then the escapes of every string value, and %%
// for a percent sign).
std::string desktopEntryExec(std::string_view program);

// Whether the desktop starts an entry with this content: not Hidden, and not switched off with
// X-GNOME-Autostart-enabled=false.
bool autostartEntryEnabled(std::string_view content);

}  // namespace zendrik
