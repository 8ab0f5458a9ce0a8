#pragma once

// zendrik --install-user: the running Zendrik.app installed for this user (docs/packaging.md).

#include <filesystem>
#include <optional>
#include <string>

namespace zendrik::app {

// Where a user's installation goes.
struct UserInstallPlaces {
    std::filesystem::path home;      // $HOME
    std::filesystem::path dataHome;  // $XDG_DATA_HOME, else ~/.local/share

    // From the environment; none without HOME.
    static std::optional<UserInstallPlaces> fromEnvironment();

    std::filesystem::path bundle() const { return home / ".local" / "opt" / "Zendrik.app"; }
    std::filesystem::path launcher() const { return home / ".local" / "bin" / "zendrik"; }
    std::filesystem::path desktopEntry() const { return dataHome / "applications" / "zendrik.desktop"; }
    std::filesystem::path icon() const { return dataHome / "icons/hicolor/scalable/apps/zendrik.svg"; }
};

// Copies `bundle` to places.bundle() (an older copy there is exchanged for the new one in one
// step, then removed), links the launcher to its executable, and writes the desktop entry (whose
// Exec is that executable) and the icon. Nothing is copied when `bundle` already is the installed
// one. Throws std::runtime_error with a message for the user.
void installForUser(const std::filesystem::path& bundle, const UserInstallPlaces& places);

// The --install-user mode: installs the bundle the running executable belongs to.
int runInstallUser();

}  // namespace zendrik::app
