#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace zendrik {

// The tabs of the settings window, in order.
enum class SettingsTab { general, search };

// "general", "search": the names diagnostics and the command line select tabs by.
std::string_view tabName(SettingsTab tab);
std::optional<SettingsTab> tabNamed(std::string_view name);

// One entry of a settings pane. Texts are keys of the text lookup L (the English wording).
struct SettingsItem {
    enum class Kind {
        option,        // a checkbox for the bool preference `key`, with `detail` under it
        shortcut,      // the "Shortcut" row with the hot-key recorder
        openAtLogin,   // the "Open at login" checkbox
        clearRecents,  // the "Clear Recent Searches" button
        permissions,   // the screen capture, accessibility and browser extension rows
    };
    Kind kind = Kind::option;
    std::string_view title;
    std::string_view detail;
    std::string_view key;  // the preference of an option
};

// A titled (or untitled) box of items.
struct SettingsGroup {
    std::string_view title;
    std::vector<SettingsItem> items;
};

struct SettingsPaneSpec {
    SettingsTab tab;
    std::string_view title;
    std::string_view symbol;  // the icon of its tab
    std::vector<SettingsGroup> groups;
};

// Every pane of the window in tab order. A new preference of the store is one option entry here;
// the window builds its checkboxes from this table.
const std::vector<SettingsPaneSpec>& settingsPanes();

}  // namespace zendrik
