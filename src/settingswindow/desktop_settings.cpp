/*
 * Goes through the desktop names from left to right, ignoring letter case, and answers the command
 * of the first known desktop whose settings program is installed; a name without one falls through
 * to the next.
 */
#include "settingswindow/desktop_settings.h"

#include <algorithm>
#include <cctype>

namespace zendrik {

std::vector<std::string> accessibilitySettingsCommand(
    const std::string& currentDesktop, const std::function<bool(const std::string&)>& installed) {
    std::size_t start = 0;
    while (start <= currentDesktop.size()) {
        // For the last name find() gives npos, which is cut to the size; start then becomes size +
        // 1 and ends the loop.
        const std::size_t colon = std::min(currentDesktop.find(':', start), currentDesktop.size());
        std::string name = currentDesktop.substr(start, colon - start);
        start = colon + 1;
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if ((name == "GNOME" || name == "UNITY") && installed("gnome-control-center"))
            return {"gnome-control-center", "universal-access"};
        if (name == "KDE")
            for (const char* program : {"systemsettings", "systemsettings5"})
                if (installed(program)) return {program, "kcm_access"};
    }
    return {};
}

}  // namespace zendrik
