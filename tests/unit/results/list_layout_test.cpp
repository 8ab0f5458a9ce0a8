#include "results/list_layout.h"

#include <gtest/gtest.h>

#include "results/list_model.h"

namespace zendrik {
namespace {

ListItem item(std::string section, ItemKind kind, std::string title = "t", std::string badge = {}) {
    ListItem i;
    i.section = std::move(section);
    i.title = std::move(title);
    i.badge = std::move(badge);
    i.kind = std::move(kind);
    i.open = [] {};
    return i;
}

// Screen, recent and "more" entries never have a number; window and tab entries do, up to nine.
TEST(ListLayout, TheFirstNineWindowAndTabRowsAreNumbered) {
    std::vector<ListItem> items = {item("On screen", ItemKind::screen(0), "s", "≈"),
                                   item("On screen", ItemKind::more())};
    for (int i = 0; i < 6; ++i) items.push_back(item("Covered windows", ItemKind::window(), "w", "3"));
    items.push_back(item("Covered windows", ItemKind::more()));
    for (int i = 0; i < 4; ++i) items.push_back(item("Browser tabs", ItemKind::tab(), "t", ""));
    items.push_back(item("Recent searches", ItemKind::recent("r")));
    const DocumentLayout d = layoutDocument(items, 540, shortcutRows(items));
    std::vector<std::string> badges;
    for (const RowLayout& r : d.rows) badges.push_back(r.badge);
    EXPECT_EQ(badges, (std::vector<std::string>{"≈", "", "3   Ctrl+1", "3   Ctrl+2", "3   Ctrl+3",
                                                "3   Ctrl+4", "3   Ctrl+5", "3   Ctrl+6", "", "Ctrl+7",
                                                "Ctrl+8", "Ctrl+9", "", ""}));
    EXPECT_FALSE(d.rows[0].truncateMiddle);  // matches on screen are cut at their end
    EXPECT_TRUE(d.rows[2].truncateMiddle);
}

TEST(ListLayout, DocumentGeometry) {
    EXPECT_EQ(layoutDocument({}, 540, {}).height, 0);
    std::vector<ListItem> items = {item("On screen", ItemKind::screen(0)),
                                   item("On screen", ItemKind::more()),
                                   item("Recent searches", ItemKind::recent("r"))};
    const DocumentLayout d = layoutDocument(items, 540, {});
    ASSERT_EQ(d.headers.size(), 2u);
    EXPECT_EQ(d.headers[0].frame, Rect(16, 11, 508, 14));
    EXPECT_EQ(d.rows[0].frame, Rect(6, 30, 528, 42));
    EXPECT_EQ(d.rows[1].frame, Rect(6, 76, 528, 22));
    EXPECT_EQ(d.rows[1].shape, RowShape::more);
    EXPECT_EQ(d.headers[1].frame, Rect(16, 109, 508, 14));
    EXPECT_EQ(d.rows[2].frame, Rect(6, 128, 528, 26));
    EXPECT_EQ(d.rows[2].shape, RowShape::single);
    EXPECT_EQ(d.sectionTops, (std::vector<SectionTop>{{"On screen", 4}, {"Recent searches", 102}}));
    EXPECT_EQ(d.height, 162);
}

TEST(ListLayout, TheAreaUnderTheBar) {
    // Nothing to show: no height, no separator, no footer.
    AreaLayout a = layoutArea(540, false, false, 0, 1000, 0);
    EXPECT_EQ(a.height, 0);
    EXPECT_FALSE(a.separator || a.footer || a.list);

    // The preview alone: separator and preview, 115 points.
    a = layoutArea(540, false, true, 0, 1000, 0);
    EXPECT_EQ(a.height, 115);
    EXPECT_EQ(a.preview, Rect(16, 11, 508, 96));
    EXPECT_EQ(a.stickyHeader, Rect(16, 122, 508, 14));
    EXPECT_FALSE(a.footer || a.list);

    // One scope of results: no scope switch; a short list is as high as its document.
    a = layoutArea(540, true, false, 1, 1000, 200);
    EXPECT_FALSE(a.scopeControl);
    EXPECT_EQ(a.list, Rect(0, 1, 540, 200));
    EXPECT_EQ(a.footer, Rect(16, 207, 508, 15));
    EXPECT_EQ(a.height, 227);

    // Two scopes on a display 900 high: the switch, and a long list that scrolls in what is left.
    a = layoutArea(540, true, false, 2, 900, 5000);
    EXPECT_EQ(a.scopeControl, Rect(16, 9, 508, 22));
    EXPECT_EQ(a.listHeight, 0.75 * 900 - 52 - 37 - 26);
    EXPECT_EQ(a.list, Rect(0, 37, 540, a.listHeight));

    // A small display still gets 160 points of list; no display known: as a 900-point one.
    EXPECT_EQ(layoutArea(540, true, false, 2, 200, 5000).listHeight, 160);
    EXPECT_EQ(layoutArea(540, true, false, 0, std::nullopt, 5000).listHeight, 623 - 1 - 26);
}

TEST(ListLayout, TheStickyHeaderShowsOnceTheListScrolledPastItsFirstPoint) {
    const std::vector<SectionTop> tops = {{"On screen", 4}, {"Covered windows", 200}};
    EXPECT_FALSE(stickyHeader(tops, 0).shown);
    EXPECT_FALSE(stickyHeader(tops, 1).shown);
    EXPECT_EQ(stickyHeader(tops, 2), (StickyHeader{true, "On screen"}));
    EXPECT_EQ(stickyHeader(tops, 195), (StickyHeader{true, "On screen"}));
    EXPECT_EQ(stickyHeader(tops, 196), (StickyHeader{true, "Covered windows"}));
}

TEST(ListLayout, ScopesCycleThroughThoseWithResults) {
    const std::vector<Scope> two = {Scope::screen, Scope::tabs};
    EXPECT_EQ(nextScope(Scope::all, two, 1), Scope::screen);
    EXPECT_EQ(nextScope(Scope::screen, two, 1), Scope::tabs);
    EXPECT_EQ(nextScope(Scope::tabs, two, 1), Scope::all);
    EXPECT_EQ(nextScope(Scope::all, two, -1), Scope::tabs);
    EXPECT_EQ(nextScope(Scope::all, {Scope::screen}, 1), Scope::all);
    EXPECT_EQ(nextScope(Scope::windows, two, 1), Scope::screen);  // not in the list: from "all"

    const ScopeControlState s = scopeControlState(Scope::tabs, two);
    EXPECT_EQ(s.labels, (std::array<std::string, 4>{"All", "Screen", "Windows", "Tabs"}));
    EXPECT_EQ(s.enabled, (std::array<bool, 4>{true, true, false, true}));
    EXPECT_EQ(s.selected, 3);
    EXPECT_EQ(s.toolTip, "Tab: next scope · Shift+Tab: previous");  // the keys as the desktop names them
}

TEST(ListLayout, MovingTheSelection) {
    const std::vector<int> rows = {1, 2, 4};
    struct Case {
        std::optional<int> from;
        int delta;
        SelectionMove expected;
    } cases[] = {
        {std::nullopt, 1, {true, 1}},               // Down without a selection: the first
        {std::nullopt, -1, {false, std::nullopt}},  // Up without one: nothing happens
        {1, -1, {true, std::nullopt}},              // Up from the first: back to the field
        {2, 1, {true, 4}},                          // headers and other rows are skipped
        {4, 1, {true, 4}},                          // Down on the last stays
        {3, 1, {true, 1}},                          // a row that is not selectable: from the top
    };
    for (const Case& c : cases) {
        const SelectionMove m = moveSelection(rows, c.from, c.delta);
        EXPECT_EQ(m.changes, c.expected.changes);
        EXPECT_EQ(m.row, c.expected.row);
    }
    EXPECT_EQ(moveSelection({}, std::nullopt, 1).row, std::nullopt);
}

TEST(ListLayout, TheSelectionFollowsItsEntryAcrossRebuilds) {
    std::vector<ListItem> items = {item("On screen", ItemKind::screen(0), "a"),
                                   item("Covered windows", ItemKind::window(), "Editor")};
    const std::string key = selectionKey(items[1]);
    EXPECT_EQ(key, "Covered windows|Editor|false");
    // Tab results arrive above it: the same entry, another index.
    items.insert(items.begin() + 1, item("Browser tabs", ItemKind::tab(), "T"));
    EXPECT_EQ(restoredSelection(items, selectableRows(items), key, 1), 2);
    // Gone: the old index while it is selectable, else nothing.
    EXPECT_EQ(restoredSelection(items, selectableRows(items), "x|y|false", 1), 1);
    EXPECT_EQ(restoredSelection(items, selectableRows(items), "x|y|false", 7), std::nullopt);
}

}  // namespace
}  // namespace zendrik
