/*
 * Checks which command opens the desktop's own accessibility settings, given the desktop's name
 * and a callback that says which programs are installed.
 */
#include "settingswindow/desktop_settings.h"

#include <gtest/gtest.h>

#include <set>

namespace zendrik {
namespace {

using Command = std::vector<std::string>;

TEST(AccessibilitySettings, TheDesktopsOwnSettingsWhereTheyAreInstalled) {
    const std::set<std::string> all = {"gnome-control-center", "systemsettings", "systemsettings5"};
    // An empty command means there is nothing to open, either because the desktop is not handled
    // or because its settings program is missing. With both KDE programs present, systemsettings
    // wins over systemsettings5. Letter case does not matter, and GNOME is also found within
    // "ubuntu:GNOME".
    const struct {
        const char* desktop;
        std::set<std::string> installed;
        Command command;
    } cases[] = {
        {"GNOME", all, {"gnome-control-center", "universal-access"}},
        {"ubuntu:GNOME", all, {"gnome-control-center", "universal-access"}},
        {"Unity", all, {"gnome-control-center", "universal-access"}},
        {"KDE", all, {"systemsettings", "kcm_access"}},
        {"KDE", {"systemsettings5"}, {"systemsettings5", "kcm_access"}},
        {"GNOME", {"systemsettings"}, {}},  // GNOME without its settings program
        {"XFCE", all, {}},
        {"", all, {}},
        {"kde", all, {"systemsettings", "kcm_access"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(accessibilitySettingsCommand(
                      c.desktop, [&](const std::string& p) { return c.installed.count(p) > 0; }),
                  c.command)
            << c.desktop;
}

}  // namespace
}  // namespace zendrik
