#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "base/image.h"
#include "otherwindows/offscreen_window.h"
#include "session/ports/browser_tabs.h"

namespace zendrik {

// The kinds of results the list can be narrowed to. The value is also the segment of the scope
// control.
enum class Scope { all = 0, screen = 1, windows = 2, tabs = 3 };

// "all", "screen", "windows" or "tabs".
const char* scopeName(Scope scope);

// What an entry of the list stands for.
struct ItemKind {
    enum class Case { screen, recent, window, tab, more };
    Case is = Case::more;
    int match = -1;      // screen: the index into the session's matches
    std::string search;  // recent: the query

    static ItemKind screen(int index) { return {Case::screen, index, {}}; }
    static ItemKind recent(std::string query) { return {Case::recent, -1, std::move(query)}; }
    static ItemKind window() { return {Case::window, -1, {}}; }
    static ItemKind tab() { return {Case::tab, -1, {}}; }
    static ItemKind more() { return {Case::more, -1, {}}; }

    // A text that differs whenever two kinds differ ("screen 3", "recent\tquery", "window", ...).
    std::string text() const;
    friend bool operator==(const ItemKind&, const ItemKind&) = default;
};

// A match in another window and whether that window is covered (true) or on another desktop.
struct WindowResult {
    OffscreenMatch match;
    bool covered = false;
};

// What the preview shows for an entry: nothing, a window's match or a browser tab.
using Payload = std::variant<std::monostate, WindowResult, BrowserTab>;

// One entry of the results list.
struct ListItem {
    std::string section;
    std::string title;
    std::string badge;    // a count or "≈"; may be empty
    std::string snippet;  // the second line; may be empty
    ImagePtr icon;        // none: no icon
    ItemKind kind;
    bool recognised = false;  // the title was read by text recognition (lookalike emphasis)
    Payload payload;
    std::function<void()> open;  // what choosing the entry does
};

// The key that keeps an entry selected across rebuilds: section, title and whether it is a "more"
// entry.
std::string selectionKey(const ListItem& item);

}  // namespace zendrik
