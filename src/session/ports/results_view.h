#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/geometry.h"
#include "base/image.h"
#include "results/list_layout.h"
#include "text/matcher.h"

namespace zendrik {

// What the results area under the bar reports to the session, always on the main thread.
class ResultsEvents {
  public:
    virtual ~ResultsEvents() = default;
    // A click was released inside the row of entry `item` (the row of the list last shown).
    virtual void rowClicked(int item) = 0;
    // The user chose segment `segment` (0 to 3) of the scope control.
    virtual void scopeClicked(int segment) = 0;
    // The list scrolled (by the wheel, the scroll bar or revealRow).
    virtual void listScrolled() = 0;
};

// One row as the area draws it. The title and snippet emphasise every occurrence of `query`
// (Emphasis::text with `recognised` as lookalikes, `options`).
struct ResultRow {
    int item = 0;
    RowShape shape = RowShape::ordinary;
    Rect frame;  // in the list document
    std::string title;
    std::string badge;  // with the shortcut
    std::string snippet;
    ImagePtr icon;
    bool recognised = false;
    bool truncateMiddle = true;
};

// Everything the area shows after a rebuild, in its own coordinates: origin at its top-left
// corner right under the bar row, y down.
struct ResultsAreaContent {
    double width = 0;
    AreaLayout layout;
    ScopeControlState scope;  // shown when layout.scopeControl is set
    double documentHeight = 0;
    std::vector<SectionHeaderLayout> headers;
    std::vector<ResultRow> rows;
    std::string query;  // the field's text as typed, for the emphasis
    MatchOptions options;
};

// The area under the bar row: separator, the preview's place, the scope control, the scrolling list
// with its sticky section header. The bar's footer is placed through BarView.
class ResultsView {
  public:
    virtual ~ResultsView() = default;
    // Where clicks and scrolling are reported; null stops reporting. Called at the controller's
    // construction and with null when it goes.
    virtual void setEventTarget(ResultsEvents* target) = 0;
    // Replaces what the area shows. The list keeps its scroll position (clamped to the new
    // document) unless scrollToTop is called after. Called when the list's signature changed.
    virtual void show(const ResultsAreaContent& content) = 0;
    // Marks the row of entry `item` selected (none: no row). Called at every selection change.
    virtual void setSelectedRow(std::optional<int> item) = 0;
    // Scrolls the list back to its top.
    virtual void scrollToTop() = 0;
    // Scrolls the list as little as possible so that `documentRect` is in view.
    virtual void reveal(const Rect& documentRect) = 0;
    // How far the list is scrolled, in points (0 at its top).
    virtual double scrollTop() const = 0;
    // The sticky section header and, while it shows, the fade of the list under it.
    virtual void setStickyHeader(const StickyHeader& header) = 0;
};

// The icons of the list's entries. Called on the main thread while the list is built; the session
// keeps application icons by process for its lifetime.
class ListIcons {
  public:
    virtual ~ListIcons() = default;
    // The icon of the application owning window `windowID` of process `pid`; none when it has none.
    virtual ImagePtr applicationIcon(std::int64_t pid, std::uint32_t windowID) = 0;
    // The browser's icon for tab entries; none when no Chromium-based browser is installed.
    virtual ImagePtr browserIcon() = 0;
    // The symbol of a recent search.
    virtual ImagePtr recentIcon() = 0;
};

}  // namespace zendrik
