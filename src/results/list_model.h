#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "otherwindows/window_ports.h"
#include "results/list_item.h"
#include "screen/screen_info.h"
#include "text/matcher.h"

namespace zendrik {

namespace ResultList {

inline constexpr std::size_t maxEntries = 300;
inline constexpr std::size_t screenRowsBeforeMore = 3;
inline constexpr std::size_t rowsBeforeMore = 2;  // every section but "On screen"
inline constexpr std::size_t titleCutFrom = 71;   // characters; shorter lines are listed whole
inline constexpr std::size_t titleLength = 90;    // characters of a cut line
inline constexpr std::size_t titleLead = 20;      // characters kept before the first occurrence

// The section titles, through L.
std::string onScreen();
std::string coveredWindows();
std::string otherDesktops();
std::string browserTabs();
std::string recentSearches();

// Whether a window belongs to a Chromium-based browser whose tabs the bridge reports: its
// application name is one of the browsers' names, or its WM_CLASS is one of their classes
// (compared without regard to case).
bool isBrowser(std::string_view appName, std::string_view windowClass);

}  // namespace ResultList

// The session's state the list is built from. The spans must stay valid during the build.
struct ListInput {
    std::string query;  // the field's text as typed
    MatchOptions options;
    bool rememberSearches = true;
    std::vector<std::string> recentSearches;  // newest first
    std::span<const Match> matches;
    std::span<const ScreenInfo> screens;
    double primaryHeight = 0;  // the height global coordinates are flipped with
    std::int64_t ownPid = -1;
    std::span<const ListedWindow> windows;  // the desktop's windows, front to back
    bool windowsInRootPixels = true;        // else in the desktop's layout coordinates
    std::span<const OffscreenMatch> covered;
    std::span<const OffscreenMatch> offscreen;
    std::span<const BrowserTab> tabs;
    bool chromeConnected = false;
};

// What the list keeps from one build to the next within a session.
struct ListSession {
    Scope scope = Scope::all;
    std::vector<Scope> scopesWithResults;   // screen, windows, tabs: those with entries, in that order
    std::vector<std::string> sectionOrder;  // sections in the order they first appeared
    std::set<std::string> expandedSections;

    // A new session: everything as at the start.
    void reset() { *this = ListSession{}; }
};

// Icons and the actions of the entries. The actions run when an entry is chosen; unset ones leave
// the entries without an action.
struct ListHooks {
    // The icon of the application of process `pid` owning window `windowID`; none when unknown.
    std::function<ImagePtr(std::int64_t pid, std::uint32_t windowID)> appIcon;
    ImagePtr browserIcon;
    ImagePtr recentIcon;
    std::function<void(int match)> openMatch;
    std::function<void(const std::string& query)> useRecent;
    std::function<void(const OffscreenMatch&)> openWindow;
    std::function<void(const BrowserTab&)> openTab;
    std::function<void(const std::string& section)> expand;
};

// The list for the session's state, at most maxEntries: the recent searches when the query is
// empty (and remembered), else the sections "On screen" (one entry per match), "Covered windows",
// "On other desktops" (one per window), "Browser tabs" (one per tab), each cut after its first
// rows by a "Show %d more" entry unless expanded. Updates the scopes and the section order.
std::vector<ListItem> buildListItems(const ListInput& input, ListSession& session, const ListHooks& hooks);

// The on-screen entry's location: the owner's name, and with two or more displays "Display %d".
std::string matchLocation(const std::string& appName, int screen, std::size_t screenCount);
// The title of an on-screen entry for a line: the whole line (line feeds as spaces) under
// titleCutFrom characters, else titleLength characters from titleLead before the first occurrence
// of the query, with "…" where text was left out.
std::string matchTitle(std::string_view lineText, std::string_view query, bool recognised,
                       MatchOptions options);
// The front-most window (of `windows`, front to back) that holds `point` (top-left global), is
// visible and belongs to another process; none when no window qualifies.
const ListedWindow* windowOwning(std::span<const ListedWindow> windows, Point point, std::int64_t ownPid);

// Indices of the entries that can be chosen (those with an action), in list order.
std::vector<int> selectableRows(const std::vector<ListItem>& items);
// Indices of the selectable window and tab entries, in list order: the numbered shortcuts.
std::vector<int> shortcutRows(const std::vector<ListItem>& items);

// The identity of the list as laid out: five header strings (query, scope, scopes with results,
// match options, whether the preview is wanted), then one per entry.
std::vector<std::string> listSignature(const std::vector<ListItem>& items, const std::string& query,
                                       Scope scope, const std::vector<Scope>& scopesWithResults,
                                       MatchOptions options, bool previewWanted);
inline constexpr std::size_t signatureHeaderSize = 5;

}  // namespace zendrik
