#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/geometry.h"
#include "results/list_item.h"

namespace zendrik {

// Where things go in the list and in the area under the bar. Every rectangle here has its origin
// at the top-left corner of its container and y growing downwards.
namespace ListMetrics {
inline constexpr double barHeight = 52;
inline constexpr double documentInset = 4;  // above the first header and below the last row
inline constexpr double headerAdvance = 26;
inline constexpr double ordinaryHeight = 42, ordinaryAdvance = 46;
inline constexpr double singleHeight = 26, singleAdvance = 30;
inline constexpr double moreHeight = 22, moreAdvance = 26;
inline constexpr double rowInset = 6;     // rows' distance from the sides
inline constexpr double labelInset = 16;  // headers', labels' and the preview's distance from the sides
inline constexpr double previewHeight = 96;
inline constexpr double scopeHeight = 22;
inline constexpr double minimumList = 160;
inline constexpr double revealMargin = 8;
inline constexpr double stickyFrom = 1;  // the sticky header shows once the list scrolled further
}  // namespace ListMetrics

// The shape of a row.
enum class RowShape { ordinary, single, more };

// One row of the list document.
struct RowLayout {
    int item = 0;  // index into the list's entries
    RowShape shape = RowShape::ordinary;
    Rect frame;
    std::string badge;           // the entry's badge and its shortcut, three blanks apart
    bool truncateMiddle = true;  // the title's cut: in the middle, or at its end (matches on screen)
};

struct SectionHeaderLayout {
    std::string title;
    Rect frame;
};

// Where a section's header starts in the document.
struct SectionTop {
    std::string title;
    double top = 0;
    friend bool operator==(const SectionTop&, const SectionTop&) = default;
};

struct DocumentLayout {
    std::vector<SectionHeaderLayout> headers;
    std::vector<RowLayout> rows;  // one per entry, in list order
    std::vector<SectionTop> sectionTops;
    double height = 0;  // 0 for an empty list
};

// The shortcut label of a numbered row: "⌘" (through L) and the number, for the first nine.
std::string shortcutLabel(std::size_t position);

// The list document `width` wide: a header before each section, then its rows.
DocumentLayout layoutDocument(const std::vector<ListItem>& items, double width,
                              const std::vector<int>& shortcutRows);

// The area under the bar row, `width` wide, for a list document `documentHeight` high.
struct AreaLayout {
    std::optional<Rect> separator;
    std::optional<Rect> preview;
    std::optional<Rect> scopeControl;
    std::optional<Rect> list;  // the scrolling list; none without entries
    Rect stickyHeader;
    std::optional<Rect> footer;
    double listHeight = 0;
    double height = 0;  // of the whole area; the panel is this plus the bar row
};
// `visibleHeight` is the height of the work area of the panel's display; none when no display is
// known.
AreaLayout layoutArea(double width, bool hasEntries, bool previewWanted, std::size_t scopesWithResults,
                      std::optional<double> visibleHeight, double documentHeight);

// The sticky header for a list scrolled `scrollTop` points: shown past the first point, titled with
// the section whose header has scrolled to the top.
struct StickyHeader {
    bool shown = false;
    std::string title;
    friend bool operator==(const StickyHeader&, const StickyHeader&) = default;
};
StickyHeader stickyHeader(const std::vector<SectionTop>& sectionTops, double scrollTop);

// The scope control: "All", "Screen", "Windows", "Tabs", the ones without results disabled.
struct ScopeControlState {
    std::array<std::string, 4> labels;
    std::array<bool, 4> enabled{};
    int selected = 0;
    std::string toolTip;
    friend bool operator==(const ScopeControlState&, const ScopeControlState&) = default;
};
ScopeControlState scopeControlState(Scope scope, const std::vector<Scope>& scopesWithResults);

// The scope after Tab (+1) or Shift-Tab (-1); unchanged with fewer than two scopes of results.
Scope nextScope(Scope scope, const std::vector<Scope>& scopesWithResults, int delta);

// The row selected after Down (+1) or Up (-1) among `selectable` (entry indices in order): Up
// from the first clears the selection, Down from none takes the first, Down on the last stays.
// `changes` is false when nothing is to be done (Up without a selection).
struct SelectionMove {
    bool changes = false;
    std::optional<int> row;
};
SelectionMove moveSelection(const std::vector<int>& selectable, std::optional<int> selected, int delta);

// The row to select after a rebuild: the first selectable entry with the key, else the old row if
// still selectable, else none.
std::optional<int> restoredSelection(const std::vector<ListItem>& items, const std::vector<int>& selectable,
                                     const std::optional<std::string>& key, std::optional<int> row);

}  // namespace zendrik
