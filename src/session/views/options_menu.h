#pragma once

#include <functional>
#include <string>
#include <vector>

class QMenu;
class QWidget;

namespace zendrik {
class Settings;
}

namespace zendrik::views {

// The magnifier's menu: recent searches (when they are remembered), the match options and the
// display toggles. Built anew at every press from the settings; each item changes one setting.
namespace OptionsMenu {

// Fills `menu` with the items for the current settings. `onRecent` receives a chosen recent search.
void build(QMenu& menu, Settings& settings, std::function<void(const std::string&)> onRecent);
// Builds the menu and runs it under `anchor` (x 0, 4 points below it) until it closes.
void run(Settings& settings, QWidget* anchor, std::function<void(const std::string&)> onRecent);

}  // namespace OptionsMenu

}  // namespace zendrik::views
