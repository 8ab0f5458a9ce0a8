/*
 * Turns scopes, entry kinds and list entries into the strings that name or identify them.
 */
#include "results/list_item.h"

namespace zendrik {

const char* scopeName(Scope scope) {
    switch (scope) {
        case Scope::all:
            return "all";
        case Scope::screen:
            return "screen";
        case Scope::windows:
            return "windows";
        case Scope::tabs:
            break;
    }
    return "tabs";
}

std::string ItemKind::text() const {
    switch (is) {
        case Case::screen:
            return "screen " + std::to_string(match);
        case Case::recent:
            return "recent\t" + search;
        case Case::window:
            return "window";
        case Case::tab:
            return "tab";
        case Case::more:
            break;
    }
    return "more";
}

// Badge and snippet are left out, so an entry whose count changes keeps its key. The key need not
// be unique: two entries with equal section and title share it.
std::string selectionKey(const ListItem& item) {
    return item.section + "|" + item.title + "|" + (item.kind.is == ItemKind::Case::more ? "true" : "false");
}

}  // namespace zendrik
