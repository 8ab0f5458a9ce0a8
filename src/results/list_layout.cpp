/*
 * Computes the geometry of the results list and the area around it, and the moves of scope and
 * selection, as functions without state. layoutDocument() stacks headers and rows from the top;
 * its height is what layoutArea() takes to size the visible list, and its section tops are what
 * stickyHeader() searches. Rows are passed about as indices into the entries, so they hold only
 * for the list they were made from.
 */
#include "results/list_layout.h"

#include <algorithm>

#include "base/l10n.h"

namespace zendrik {

using namespace ListMetrics;

std::string shortcutLabel(std::size_t position) {
    return L("⌘") + std::to_string(position + 1);
}

// One running y places everything. A section of two ordinary rows has its header at 4 and its rows
// at 30 and 76; y ends at 122 and the height is 126.
DocumentLayout layoutDocument(const std::vector<ListItem>& items, double width,
                              const std::vector<int>& shortcutRows) {
    DocumentLayout d;
    d.rows.reserve(items.size());
    double y = documentInset;
    std::size_t next = 0;  // position in shortcutRows of the next numbered entry
    for (std::size_t i = 0; i < items.size(); ++i) {
        const ListItem& item = items[i];
        // Only neighbours are compared, so the entries of a section must stand together, or its
        // header appears twice.
        if (i == 0 || item.section != items[i - 1].section) {
            d.sectionTops.push_back({item.section, y});
            d.headers.push_back({item.section, Rect(labelInset, y + 7, width - 2 * labelInset, 14)});
            y += headerAdvance;
        }
        RowLayout row;
        row.item = static_cast<int>(i);
        switch (item.kind.is) {
            case ItemKind::Case::recent:
                row.shape = RowShape::single;
                row.frame = Rect(rowInset, y, width - 2 * rowInset, singleHeight);
                y += singleAdvance;
                break;
            case ItemKind::Case::more:
                row.shape = RowShape::more;
                row.frame = Rect(rowInset, y, width - 2 * rowInset, moreHeight);
                y += moreAdvance;
                break;
            default: {
                std::string shortcut;
                // Expects shortcutRows in ascending order and without recent or "more" rows:
                // `next` moves on only when its entry is met here, so an index that is passed over
                // would end the numbering.
                if (next < shortcutRows.size() && shortcutRows[next] == static_cast<int>(i)) {
                    // Positions 0 to 8 become the numbers 1 to 9; later rows are counted but get
                    // no label.
                    if (next <= 8) shortcut = shortcutLabel(next);
                    ++next;
                }
                row.badge = item.badge;
                if (!shortcut.empty()) row.badge += (row.badge.empty() ? "" : "   ") + shortcut;
                row.truncateMiddle = item.kind.is != ItemKind::Case::screen;
                row.frame = Rect(rowInset, y, width - 2 * rowInset, ordinaryHeight);
                y += ordinaryAdvance;
                break;
            }
        }
        d.rows.push_back(std::move(row));
    }
    d.height = items.empty() ? 0 : y + documentInset;
    return d;
}

AreaLayout layoutArea(double width, bool hasEntries, bool previewWanted, std::size_t scopesWithResults,
                      std::optional<double> visibleHeight, double documentHeight) {
    AreaLayout a;
    double top = 0;
    if (hasEntries || previewWanted) {
        a.separator = Rect(0, 0, width, 1);
        top = 1;
    }
    if (previewWanted) {
        a.preview = Rect(labelInset, top + 10, width - 2 * labelInset, previewHeight);
        // The preview's height with 10 points above it and 8 below.
        top += previewHeight + 18;
    }
    if (scopesWithResults >= 2) {
        a.scopeControl = Rect(labelInset, top + 8, width - 2 * labelInset, scopeHeight);
        // 8 points above the control, its 22, and 6 below.
        top += 36;
    }
    // The area takes at most three quarters of the display; the list scrolls inside what is left.
    const double room = visibleHeight ? 0.75 * *visibleHeight - barHeight : 623;
    // 26 points are held back for the footer. A display 900 high gives 675 − 52 = 623, the same as
    // the value for an unknown display; with preview and scope control, top is 151 and the list
    // may take 446. On a low display the minimum wins, and the area may then exceed three
    // quarters.
    const double maxList = std::max(room - top - 26, minimumList);
    a.listHeight = std::min(maxList, documentHeight);
    if (hasEntries) a.list = Rect(0, top, width, a.listHeight);
    a.stickyHeader = Rect(labelInset, top + 7, width - 2 * labelInset, 14);
    double h = top + a.listHeight;
    if (hasEntries) {
        a.footer = Rect(labelInset, h + 6, width - 2 * labelInset, 15);
        h += 26;
    }
    a.height = h;
    return a;
}

// The tops must ascend, as the last one that qualifies gives the title. The 4 points of tolerance
// equal the document's inset, so the first section already counts at scroll position 0; a header
// at 122 takes over at 118.
StickyHeader stickyHeader(const std::vector<SectionTop>& sectionTops, double scrollTop) {
    StickyHeader s;
    s.shown = scrollTop > stickyFrom;
    for (const SectionTop& t : sectionTops)
        if (t.top <= scrollTop + 4) s.title = t.title;
    return s;
}

ScopeControlState scopeControlState(Scope scope, const std::vector<Scope>& scopesWithResults) {
    ScopeControlState c;
    c.labels = {L("All"), L("Screen"), L("Windows"), L("Tabs")};
    c.enabled[0] = true;
    // The scope's value is the index, so the labels above must keep the order of the enum.
    for (Scope s : scopesWithResults) c.enabled[static_cast<int>(s)] = true;
    c.selected = static_cast<int>(scope);
    c.toolTip = L("Tab: next scope · ⇧Tab: previous");
    return c;
}

Scope nextScope(Scope scope, const std::vector<Scope>& scopesWithResults, int delta) {
    if (scopesWithResults.size() <= 1) return scope;
    std::vector<Scope> list = {Scope::all};
    list.insert(list.end(), scopesWithResults.begin(), scopesWithResults.end());
    const int n = static_cast<int>(list.size());
    // A scope that has lost its results is not in the list and counts as "all", the first place.
    auto it = std::find(list.begin(), list.end(), scope);
    const int i = it == list.end() ? 0 : static_cast<int>(it - list.begin());
    // The second remainder keeps the index positive: with three places, −1 from the first gives
    // −1, then 2, the last.
    return list[static_cast<std::size_t>(((i + delta) % n + n) % n)];
}

SelectionMove moveSelection(const std::vector<int>& selectable, std::optional<int> selected, int delta) {
    if (selected) {
        auto it = std::find(selectable.begin(), selectable.end(), *selected);
        // A selected row that is no longer selectable is treated as no selection.
        if (it != selectable.end()) {
            const long p = it - selectable.begin();
            if (p + delta < 0) return {true, std::nullopt};
            // Stops at the last row: with rows 0, 2 and 5, Down from 5 gives place 3, limited to
            // 2, which is row 5 again.
            return {true, selectable[static_cast<std::size_t>(
                              std::min<long>(p + delta, static_cast<long>(selectable.size()) - 1))]};
        }
    }
    if (delta < 1) return {false, std::nullopt};
    if (selectable.empty()) return {true, std::nullopt};
    return {true, selectable.front()};
}

// The key is tried first because a rebuild can put another entry at the old index. Each index in
// `selectable` must be valid for `items`.
std::optional<int> restoredSelection(const std::vector<ListItem>& items, const std::vector<int>& selectable,
                                     const std::optional<std::string>& key, std::optional<int> row) {
    if (key)
        for (int i : selectable)
            if (selectionKey(items[static_cast<std::size_t>(i)]) == *key) return i;
    if (row && std::find(selectable.begin(), selectable.end(), *row) != selectable.end()) return row;
    return std::nullopt;
}

}  // namespace zendrik
