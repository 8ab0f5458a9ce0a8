/*
 * Turns the state of a search session into the rows of the result list and describes finished rows
 * for the code that shows them. buildListItems takes one of two paths: an empty query lists recent
 * searches, any other query gathers matches, windows and tabs into groups, orders these by section
 * and cuts them. It updates the scopes and the section order in the ListSession it gets, so the
 * same session has to be passed from build to build for sections to keep their places. Section
 * titles double as keys that tie groups, section order and expanded sections together.
 */
#include "results/list_model.h"

#include <algorithm>
#include <array>
#include <climits>
#include <functional>
#include <optional>

#include "base/l10n.h"
#include "text/utf.h"

namespace zendrik {

namespace ResultList {

// The text is a key as well as a title: buildListItems compares it to put this section first and
// to pick its row limit, so it has to stay the same string during a session.
std::string onScreen() {
    return L("On screen");
}
std::string coveredWindows() {
    return L("Covered windows");
}
std::string otherDesktops() {
    return L("On other desktops");
}
std::string browserTabs() {
    return L("Browser tabs");
}
std::string recentSearches() {
    return L("Recent searches");
}

namespace {

// Folds just A to Z, so the result does not depend on the locale. The sizes are compared first
// because std::equal is given no end for b and would read past a shorter one.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// The browsers' names as people know them (macOS's names and the names of their Linux desktop
// entries) and their windows' WM_CLASS.
constexpr std::array<std::string_view, 16> kBrowserNames = {"Google Chrome",
                                                            "Google Chrome Beta",
                                                            "Google Chrome Canary",
                                                            "Chromium",
                                                            "Brave Browser",
                                                            "Microsoft Edge",
                                                            "Arc",
                                                            "Vivaldi",
                                                            "Chromium Web Browser",
                                                            "Google Chrome (beta)",
                                                            "Google Chrome (unstable)",
                                                            "Brave Web Browser",
                                                            "Microsoft Edge Beta",
                                                            "Microsoft Edge Dev",
                                                            "Vivaldi Browser",
                                                            "Chromium Browser"};
// Letter case does not matter here, as the comparison folds both sides. The array's size is
// spelled out, so a new class needs the count raised too.
constexpr std::array<std::string_view, 12> kBrowserClasses = {
    "google-chrome",       "google-chrome-beta", "google-chrome-unstable", "chromium",
    "chromium-browser",    "brave-browser",      "brave-browser-beta",     "microsoft-edge",
    "microsoft-edge-beta", "microsoft-edge-dev", "vivaldi-stable",         "vivaldi-snapshot"};

}  // namespace

// Names have to match exactly, letter case included. An application named "chromium" with the
// class "Chromium" is therefore recognised through its class, not its name.
bool isBrowser(std::string_view appName, std::string_view windowClass) {
    for (std::string_view n : kBrowserNames)
        if (appName == n) return true;
    if (windowClass.empty()) return false;
    for (std::string_view c : kBrowserClasses)
        if (equalsIgnoringCase(windowClass, c)) return true;
    return false;
}

}  // namespace ResultList

namespace {

// Strips spaces and tabs at both ends. For " a b " the first other character is at 1 and the last
// at 3, so 3 bytes are kept: "a b". Text of nothing but blanks gives an empty string.
std::string trimmed(std::string_view s) {
    const std::size_t b = s.find_first_not_of(" \t");
    if (b == std::string_view::npos) return {};
    return std::string(s.substr(b, s.find_last_not_of(" \t") - b + 1));
}

Point centre(const Rect& r) {
    return {r.midX(), r.midY()};
}

// One group of entries before cutting: its section, scope, size and how to make its k-th entry.
struct Group {
    std::string section;
    Scope scope;
    std::size_t count;
    // Called with k below count. It refers to local variables of buildListItems, so a Group must
    // not outlive that call.
    std::function<ListItem(std::size_t)> make;
};

}  // namespace

std::string matchLocation(const std::string& appName, int screen, std::size_t screenCount) {
    if (screenCount < 2) return appName;
    std::string out = appName;
    // Without an owner's name there is no separator either: index 1 of two displays gives "Display
    // 2" alone, as the index counts from 0.
    if (!out.empty()) out += " · ";
    return out + L("Display %d", screen + 1);
}

std::string matchTitle(std::string_view lineText, std::string_view query, bool recognised,
                       MatchOptions options) {
    std::string text(lineText);
    // One byte replaces one byte, so the positions of everything else in the line stay the same.
    std::replace(text.begin(), text.end(), '\n', ' ');
    // Fewer bytes than the limit are fewer characters too.
    if (text.size() < ResultList::titleCutFrom) return text;
    // Characters are graphemes here, so a cut cannot split a letter from its combining accent.
    std::vector<std::size_t> starts = utf::graphemeStarts(text);
    const std::size_t n = starts.size();
    if (n < ResultList::titleCutFrom) return text;
    const std::vector<CharRange> ranges = Matcher::ranges(query, text, recognised, options);
    // Signed, because the first occurrence may lie fewer than titleLead characters in. A match at
    // 50 in a line of 200 gives 30, so characters 30 to 119 are kept with "…" on both sides. A
    // match at 5 gives -15, and the cut starts at 0 without a leading "…". No occurrence counts as
    // a start of 0.
    const long long off = static_cast<long long>(ranges.empty() ? 0 : ranges.front().start) -
                          static_cast<long long>(ResultList::titleLead);
    const std::size_t lo = static_cast<std::size_t>(std::max<long long>(off, 0));
    // Near the end of a line the title gets shorter than titleLength: a match at 60 in 100
    // characters keeps 40 to 99, with "…" just in front.
    const std::size_t hi = std::min(lo + ResultList::titleLength, n);
    // Index n has no start of its own and stands for the end of the text.
    auto byteAt = [&](std::size_t c) { return c < n ? starts[c] : text.size(); };
    std::string out;
    if (off > 0) out += "…";
    out += text.substr(byteAt(lo), byteAt(hi) - byteAt(lo));
    if (lo + ResultList::titleLength < n) out += "…";
    return out;
}

const ListedWindow* windowOwning(std::span<const ListedWindow> windows, Point point, std::int64_t ownPid) {
    constexpr int kDesktopLayer = -1000;  // the desktop's own window holds every point
    for (const ListedWindow& w : windows) {
        // Skipping this process's own windows lets a point beneath one of them find the window
        // behind it.
        if (w.pid < 0 || w.pid > INT32_MAX || w.pid == ownPid) continue;
        // Written as a negated comparison so that an alpha that is not a number is skipped too.
        if (!w.onScreen || !(w.alpha > 0) || w.layer <= kDesktopLayer) continue;
        if (w.bounds.contains(point)) return &w;
    }
    return nullptr;
}

std::vector<ListItem> buildListItems(const ListInput& in, ListSession& s, const ListHooks& h) {
    std::vector<ListItem> out;
    // The trimmed text just decides whether there is a query; matchTitle later gets the query as
    // typed.
    const std::string q = trimmed(in.query);
    if (q.empty()) {
        // Recent searches belong to no scope. The chosen scope and the section order are left
        // alone, so clearing the field does not lose them.
        s.scopesWithResults.clear();
        if (!in.rememberSearches) return out;
        for (const std::string& r : in.recentSearches) {
            if (out.size() == ResultList::maxEntries) break;
            ListItem item;
            item.section = ResultList::recentSearches();
            item.title = r;
            item.icon = h.recentIcon;
            item.kind = ItemKind::recent(r);
            // The action holds its own copies of the hook and the search, so it does not depend on
            // the input staying alive.
            if (h.useRecent) item.open = [f = h.useRecent, r] { f(r); };
            out.push_back(std::move(item));
        }
        return out;
    }

    // On screen: one entry per match.
    auto screenEntry = [&](std::size_t i) {
        const Match& m = in.matches[i];
        const ListedWindow* owner = nullptr;
        // A match without boxes gets no owner, and so no application name and no icon.
        if (!m.boxes.empty()) {
            // The window list counts from the top left, in root pixels on X11.
            Rect box = flipY(m.boxes.front(), in.primaryHeight);
            // If no screen has the match's index, the flipped box from above stays in use.
            if (in.windowsInRootPixels)
                for (const ScreenInfo& screen : in.screens)
                    if (screen.index == m.screen)
                        box = screen.toRootPixels(m.boxes.front(), in.primaryHeight);
            owner = windowOwning(in.windows, centre(box), in.ownPid);
        }
        ListItem item;
        item.section = ResultList::onScreen();
        item.recognised = m.line && m.line->source() == TextLine::Source::ocr;
        item.title =
            m.line ? matchTitle(m.line->text(), in.query, item.recognised, in.options) : std::string();
        item.badge = m.fuzzy || m.lookalike ? "≈" : "";
        item.snippet = matchLocation(owner ? owner->appName : std::string(), m.screen, in.screens.size());
        if (owner && h.appIcon) item.icon = h.appIcon(owner->pid, owner->windowID);
        item.kind = ItemKind::screen(static_cast<int>(i));
        // The action carries the match's index, not the match, so it is meaningful as long as its
        // receiver has the same matches in the same order.
        if (h.openMatch) item.open = [f = h.openMatch, i = static_cast<int>(i)] { f(i); };
        return item;
    };

    // Other windows: one entry per window.
    auto windowEntry = [&](const OffscreenMatch& m, bool covered) {
        const OffscreenWindow& w = *m.window;
        ListItem item;
        item.section = covered ? ResultList::coveredWindows() : ResultList::otherDesktops();
        item.title = w.appName;
        // The dash appears when there is a name to separate from the title; a title without a name
        // stands alone.
        if (!w.title.empty()) item.title += (item.title.empty() ? "" : " — ") + w.title;
        item.badge = std::to_string(m.count);
        item.snippet = m.snippet;
        if (h.appIcon) item.icon = h.appIcon(w.pid, w.windowID);
        item.kind = ItemKind::window();
        item.recognised = w.recognised();
        item.payload = WindowResult{m, covered};
        // Here the OffscreenMatch itself is copied into the action, which therefore does not refer
        // to the input's span.
        if (h.openWindow) item.open = [f = h.openWindow, m] { f(m); };
        return item;
    };
    // Browser windows on other desktops are left to the bridge, which lists their tabs.
    std::vector<std::size_t> offscreenShown;
    // Keeps indices into in.offscreen. If window 1 of 0, 1 and 2 is a browser, the list is {0, 2}
    // and the section's entry 1 is window 2. Covered browser windows are not filtered.
    for (std::size_t i = 0; i < in.offscreen.size(); ++i) {
        const OffscreenWindow& w = *in.offscreen[i].window;
        if (in.chromeConnected && ResultList::isBrowser(w.appName, w.windowClass)) continue;
        offscreenShown.push_back(i);
    }

    auto tabEntry = [&](std::size_t i) {
        const BrowserTab& t = in.tabs[i];
        ListItem item;
        item.section = ResultList::browserTabs();
        item.title = t.title.empty() ? t.url : t.title;
        item.badge = std::to_string(t.count);
        item.snippet = t.snippet;
        item.icon = h.browserIcon;
        item.kind = ItemKind::tab();
        item.payload = t;
        if (h.openTab) item.open = [f = h.openTab, t] { f(t); };
        return item;
    };

    // Counted after the browser filter, so the windows scope is not offered when it would list
    // nothing.
    const std::size_t windowCount = in.covered.size() + offscreenShown.size();
    s.scopesWithResults.clear();
    if (!in.matches.empty()) s.scopesWithResults.push_back(Scope::screen);
    if (windowCount > 0) s.scopesWithResults.push_back(Scope::windows);
    if (!in.tabs.empty()) s.scopesWithResults.push_back(Scope::tabs);
    // A chosen scope that has lost its results falls back to all, which keeps the list from being
    // empty while other sections have entries. This has to happen before the groups are filtered
    // by scope below.
    if (std::find(s.scopesWithResults.begin(), s.scopesWithResults.end(), s.scope) ==
        s.scopesWithResults.end())
        s.scope = Scope::all;

    // The order of this array decides the order of sections that first appear in the same build.
    // The two window groups share a scope, and included keeps pointers into the array.
    const Group groups[] = {
        {ResultList::onScreen(), Scope::screen, in.matches.size(), screenEntry},
        {ResultList::coveredWindows(), Scope::windows, in.covered.size(),
         [&](std::size_t i) { return windowEntry(in.covered[i], true); }},
        {ResultList::otherDesktops(), Scope::windows, offscreenShown.size(),
         [&](std::size_t i) { return windowEntry(in.offscreen[offscreenShown[i]], false); }},
        {ResultList::browserTabs(), Scope::tabs, in.tabs.size(), tabEntry},
    };
    std::vector<const Group*> included;
    for (const Group& g : groups) {
        // A section hidden by the scope is not recorded in sectionOrder yet; it gets its place
        // when it is first listed.
        if (g.count == 0 || (s.scope != Scope::all && s.scope != g.scope)) continue;
        included.push_back(&g);
        if (std::find(s.sectionOrder.begin(), s.sectionOrder.end(), g.section) == s.sectionOrder.end())
            s.sectionOrder.push_back(g.section);
    }

    // "On screen" leads even if it appeared last. The others keep their first place, so tabs that
    // arrived before any window stay above the windows and rows do not swap while results come in.
    std::vector<std::string> order = {ResultList::onScreen()};
    for (const std::string& section : s.sectionOrder)
        if (section != order.front()) order.push_back(section);

    // Only the entries that are shown are made, at most maxEntries.
    for (const std::string& section : order) {
        auto g = std::find_if(included.begin(), included.end(),
                              [&](const Group* x) { return x->section == section; });
        // A section seen earlier may have no entries now. It is skipped but keeps its place for a
        // later build.
        if (g == included.end()) continue;
        const Group& group = **g;
        const std::size_t limit =
            section == ResultList::onScreen() ? ResultList::screenRowsBeforeMore : ResultList::rowsBeforeMore;
        // One entry over the limit is still shown, since a "Show 1 more" row would take the same
        // space. With a limit of 3, four matches are listed whole, while five become three rows
        // and "Show 2 more".
        const bool whole = s.expandedSections.count(section) || group.count <= limit + 1;
        const std::size_t shown = whole ? group.count : limit;
        for (std::size_t i = 0; i < shown && out.size() < ResultList::maxEntries; ++i)
            out.push_back(group.make(i));
        // This row counts towards maxEntries too, so it is left out when the entries have already
        // filled the list.
        if (!whole && out.size() < ResultList::maxEntries) {
            ListItem more;
            more.section = section;
            more.title = L("Show %d more", static_cast<int>(group.count - limit));
            more.kind = ItemKind::more();
            if (h.expand) more.open = [f = h.expand, section] { f(section); };
            out.push_back(std::move(more));
        }
        if (out.size() == ResultList::maxEntries) break;
    }
    return out;
}

std::vector<int> selectableRows(const std::vector<ListItem>& items) {
    std::vector<int> out;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (items[i].open) out.push_back(static_cast<int>(i));
    return out;
}

std::vector<int> shortcutRows(const std::vector<ListItem>& items) {
    std::vector<int> out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const ItemKind::Case k = items[i].kind.is;
        // Matches, recent searches and "Show %d more" rows can be chosen but get no shortcut.
        if (items[i].open && (k == ItemKind::Case::window || k == ItemKind::Case::tab))
            out.push_back(static_cast<int>(i));
    }
    return out;
}

std::vector<std::string> listSignature(const std::vector<ListItem>& items, const std::string& query,
                                       Scope scope, const std::vector<Scope>& scopesWithResults,
                                       MatchOptions options, bool previewWanted) {
    std::vector<std::string> sig;
    // Entry i ends up at signatureHeaderSize + i, so the number of header strings pushed below has
    // to agree with that constant.
    sig.reserve(signatureHeaderSize + items.size());
    sig.push_back(query);
    sig.push_back(scopeName(scope));
    std::string scopes;
    for (Scope x : scopesWithResults) scopes += std::string(scopes.empty() ? "" : ",") + scopeName(x);
    sig.push_back(scopes);
    sig.push_back(std::string(options.wordStart ? "wordStart" : "contains") +
                  (options.caseSensitive ? ",caseSensitive" : ""));
    sig.push_back(previewWanted ? "true" : "false");
    const std::vector<int> shortcuts = shortcutRows(items);
    // One forward pass is enough because shortcutRows returns its indices in rising order.
    std::size_t next = 0;  // the position in shortcuts of the next entry that has one
    for (std::size_t i = 0; i < items.size(); ++i) {
        const ListItem& it = items[i];
        // Entries without a shortcut keep -1. A match, a window and a tab with actions get -1, 0
        // and 1. The position is part of the string, so an entry whose shortcut number moves
        // changes the signature even if its text does not.
        int position = -1;
        if (next < shortcuts.size() && shortcuts[next] == static_cast<int>(i))
            position = static_cast<int>(next++);
        sig.push_back(it.section + "|" + it.title + "|" + it.badge + "|" + it.snippet + "|" + it.kind.text() +
                      "|" + std::to_string(position));
    }
    return sig;
}

}  // namespace zendrik
