/*
 * Supplies the fixed table of tabs, groups and items that describes the settings window, and
 * converts tabs to and from their names. The controller walks the table to number the option
 * items, and the window walks it again to create the widgets. A checkbox and its preference are
 * matched purely by their position in that walk, so both sides must keep reading the same table in
 * the same order.
 */
#include "settingswindow/settings_panes.h"

namespace zendrik {

namespace {

// The item keeps views of its texts and not copies, so callers pass string literals, which outlive
// the static table. `key` is what the controller hands to the store to read and write the
// preference.
SettingsItem option(std::string_view title, std::string_view detail, std::string_view key) {
    return {SettingsItem::Kind::option, title, detail, key};
}

// Leaves detail and key empty, and the title too where the window writes its own labels, as for
// the permission rows. Such items get no tag, because the controller numbers options alone.
SettingsItem special(SettingsItem::Kind kind, std::string_view title = {}) {
    return {kind, title, {}, {}};
}

}  // namespace

// The window reads the result through data() as a C string, so it must stay null-terminated, as
// these literals are.
std::string_view tabName(SettingsTab tab) {
    return tab == SettingsTab::general ? "general" : "search";
}

// The comparison is exact and case-sensitive: "search" is found, while "Search" gives nullopt,
// which the controller's selectTab ignores.
std::optional<SettingsTab> tabNamed(std::string_view name) {
    if (name == "general") return SettingsTab::general;
    if (name == "search") return SettingsTab::search;
    return std::nullopt;
}

const std::vector<SettingsPaneSpec>& settingsPanes() {
    using Kind = SettingsItem::Kind;
    // Built on the first call and kept until the program exits, so pointers into it stay valid.
    // The order of the options sets their tags: autoUpdate is 0, showLoupe 1, rememberSearches 2,
    // and the second pane goes on with allScreens as 3. Moving an entry moves its tag on both
    // sides alike.
    static const std::vector<SettingsPaneSpec> panes = {
        {SettingsTab::general,
         "General",
         "gearshape",
         {
             {{}, {special(Kind::shortcut, "Shortcut")}},
             {{},
              {special(Kind::openAtLogin, "Open at login"),
               option("Check for updates automatically",
                      "Looks for a new version a few times a day and asks before installing it.",
                      "autoUpdate")}},
             {"Search bar",
              {option(
                   "Show Preview",
                   "Shows the chosen result under the search field: the spot enlarged, where it is and the "
                   "text around it. ⌘L shows or hides it.",
                   "showLoupe"),
               option("Remember Recent Searches",
                      "Lists your last searches when the search field is empty. They stay on this Mac.",
                      "rememberSearches"),
               special(Kind::clearRecents, "Clear Recent Searches")}},
             {"Permissions", {special(Kind::permissions)}},
         }},
        {SettingsTab::search,
         "Search",
         "magnifyingglass",
         {
             {"Where to search",
              {option("Search all displays", "Otherwise only the display under the pointer.", "allScreens"),
               option(
                   "Include covered windows",
                   "Also searches windows hidden behind others on this desktop and lists matches under the "
                   "search bar.",
                   "searchCoveredWindows"),
               option("Include other desktops",
                      "Also searches windows on your other desktops and lists matches under the search bar. "
                      "Reads all open windows, so it is off by default.",
                      "searchOtherDesktops"),
               option("Search Chrome tabs",
                      "With Zendrik for Chrome installed, also lists matches from all your browser tabs, "
                      "including sleeping ones.",
                      "searchChromeTabs")}},
             {"Matches",
              {option("Update matches live", "Follows changes on screen while you search.", "liveUpdate"),
               option("Prepare searches in the background",
                      "Reads windows that changed again while the search bar is closed, so that matches "
                      "appear sooner. Uses only spare processor time and keeps nothing on disk.",
                      "prepareSearches"),
               option("Read text via Accessibility",
                      "Exact text from apps that provide it. Adds to text recognition.", "useAccessibility"),
               option("Tolerate typos",
                      "Finds words with one different character when nothing matches exactly.", "fuzzy"),
               option("⌘↓ scrolls on",
                      "⌘↓ or ⌘↑ scrolls the app under the search bar by a page and keeps searching there. "
                      "Return always moves between the matches on screen.",
                      "scrollToContinue")}},
             {"Search options",
              {option("Find only word beginnings",
                      "Like “Starts with” in the search bar: “find” finds “Finder”, not “rfind”.",
                      "wordStart"),
               option("Match case", "“Mac” then doesn’t find “mac”. Accents are still ignored.",
                      "caseSensitive")}},
         }},
    };
    return panes;
}

}  // namespace zendrik
