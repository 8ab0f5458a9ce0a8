#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zendrik {

// The program that shows the desktop's accessibility settings, as a command line, for the desktops
// named by XDG_CURRENT_DESKTOP (a colon-separated list, most specific first); empty when none is
// known or installed. `installed` says whether a program is on the PATH.
std::vector<std::string> accessibilitySettingsCommand(
    const std::string& currentDesktop, const std::function<bool(const std::string&)>& installed);

}  // namespace zendrik
