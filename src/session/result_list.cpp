// The results list under the bar: building it from the session's state, laying out the area that
// holds it, choosing rows and opening what they stand for.

#include <algorithm>

#include "base/l10n.h"
#include "base/log.h"
#include "session/search_controller.h"

namespace zendrik {

namespace {

// How old the window list may be when the list is laid out again (owners of matches on screen).
constexpr double kWindowInfoAge = 1.0;
// After a window was brought forward, the bar opens again over it this much later.
constexpr double kReopenDelay = 0.8;

// Gives openMatch the spot to put the pointer on: a box at x 100, y 40 with width 60 and height 20
// gives (130, 50).
Point centre(const Rect& r) {
    return {r.midX(), r.midY()};
}

}  // namespace

// ---- Session start

void SearchController::resetResultList(std::optional<double> visibleHeight) {
    // Runs before a session's first layout. Without a signature that layout cannot be skipped as
    // unchanged, and the time of minus infinity makes the next refreshWindowInfo ask at once. The
    // found icons in iconCache are kept, while withoutIcon is emptied so that applications which
    // had no icon are asked again. An outstanding window request stays marked in windowInfoAsked,
    // and its answer still arrives.
    list_.session.reset();
    list_.signature.reset();
    list_.items.clear();
    list_.selectedRow.reset();
    list_.selectedKey.reset();
    list_.sectionTops.clear();
    list_.rowFrames.clear();
    list_.visibleHeight = visibleHeight;
    list_.withoutIcon.clear();
    list_.windowInfoAt = -std::numeric_limits<double>::infinity();
}

// Asks for the window list on the capture queue, because the call may block, and lays the results
// out again when the answer reaches the main thread. The caller goes on with the old list
// meanwhile. One request runs at a time, however often layouts ask.
void SearchController::refreshWindowInfo() {
    if (!p_.otherWindows || list_.windowInfoAsked) return;
    if (p_.scheduler.now() - list_.windowInfoAt < kWindowInfoAge) return;
    list_.windowInfoAsked = true;
    OtherWindows& others = *p_.otherWindows;
    Scheduler& scheduler = p_.scheduler;
    auto apply = guarded([this](std::optional<std::vector<ListedWindow>> windows) {
        list_.windowInfoAsked = false;
        // Stamped before the layout below, which calls refreshWindowInfo again: the fresh time
        // stops that call, so the two do not chase each other. A failed request is stamped too and
        // is repeated after a second at the earliest. With an answer at 10.0, a layout at 10.4
        // keeps the list and one at 11.0 asks again.
        list_.windowInfoAt = p_.scheduler.now();
        if (!windows) return;  // the desktop could not be asked: the old list stays
        list_.windowInfo = std::move(*windows);
        if (isActive_) layoutResults();
    });
    // The worker uses the ports through their own references, not through the controller, which
    // they outlive. Controller state is touched in apply alone, back on the main thread.
    scheduler.postSerial(Queues::capture, [&scheduler, &others, apply]() mutable {
        auto windows = others.windowList();
        scheduler.postMain([apply, windows = std::move(windows)]() mutable { apply(std::move(windows)); });
    });
}

// ---- Building

ImagePtr SearchController::applicationIcon(std::int64_t pid, std::uint32_t windowID) {
    if (!p_.icons) return nullptr;
    // Both outcomes are remembered by process: an icon in iconCache, a miss in withoutIcon until
    // the next reset. The window id therefore matters just for a process's first lookup, and a
    // later window of the same process gets the same icon.
    if (auto it = list_.iconCache.find(pid); it != list_.iconCache.end()) return it->second;
    if (list_.withoutIcon.count(pid)) return nullptr;
    ImagePtr icon = p_.icons->applicationIcon(pid, windowID);
    if (icon)
        list_.iconCache[pid] = icon;
    else
        list_.withoutIcon.insert(pid);
    return icon;
}

std::vector<ListItem> SearchController::buildListItems() {
    // The fixed icons are loaded once for the controller's life, even if a lookup returned
    // nothing.
    if (!list_.fixedIconsLoaded && p_.icons) {
        list_.browserIcon = p_.icons->browserIcon();
        list_.recentIcon = p_.icons->recentIcon();
        list_.fixedIconsLoaded = true;
    }
    ListInput in;
    in.query = p_.bar.text();
    in.options = settings_.matchOptions<MatchOptions>();
    in.rememberSearches = settings_.rememberSearches();
    if (in.rememberSearches) in.recentSearches = settings_.recentSearches();
    in.matches = matches_;
    in.screens = screens_;
    in.primaryHeight = primaryHeight_;
    in.ownPid = p_.apps.ownPid();
    in.windows = list_.windowInfo;
    in.windowsInRootPixels = !p_.otherWindows || p_.otherWindows->windowsInRootPixels();
    in.covered = coveredMatches_;
    in.offscreen = offscreenMatches_;
    in.tabs = chromeTabs_;
    in.chromeConnected = chromeConnected_;

    ListHooks h;
    h.appIcon = [this](std::int64_t pid, std::uint32_t windowID) { return applicationIcon(pid, windowID); };
    h.browserIcon = list_.browserIcon;
    h.recentIcon = list_.recentIcon;
    // The hooks end up in the list's items and run later, on a click or key, by which time the
    // matches may have changed. That is why openMatch checks its index again.
    h.openMatch = guarded([this](int i) { openMatch(i); });
    h.useRecent = guarded([this](const std::string& text) { useRecentSearch(text); });
    h.openWindow = guarded([this](const OffscreenMatch& m) { openOffscreenWindow(m); });
    h.openTab = guarded([this](const BrowserTab& t) { openTab(t); });
    h.expand = guarded([this](const std::string& section) {
        list_.session.expandedSections.insert(section);
        layoutResults();
    });
    // The qualification is needed: inside this method the plain name would find the method itself,
    // not the free function.
    return zendrik::buildListItems(in, list_.session, h);
}

// ---- Layout

void SearchController::layoutResults() {
    // The panel is made at the first opening, so until then there is no width to lay out for.
    if (!panel_) return;
    if (!matches_.empty()) refreshWindowInfo();
    // Items are replaced even when the signature check below ends the layout, so their actions and
    // match indexes belong to the current state.
    list_.items = buildListItems();
    const bool wanted = previewWanted();
    // Set before selectRow is reached, because updatePreview lays out again whenever this flag
    // differs from previewWanted(). Setting it later would make the two methods call each other.
    previewShown_ = wanted;
    const MatchOptions options = settings_.matchOptions<MatchOptions>();
    std::vector<std::string> signature = zendrik::listSignature(
        list_.items, p_.bar.text(), list_.session.scope, list_.session.scopesWithResults, options, wanted);
    // With an equal signature, the drawn rows, their frames, the scroll position and the selection
    // all stay as they are.
    if (list_.signature && *list_.signature == signature) return;
    // Must be worked out before the old signature is overwritten. If the leading
    // signatureHeaderSize parts are unchanged, the user keeps the scroll position; otherwise, or
    // on a first layout, the list goes back to the top.
    const bool sameHeader =
        list_.signature && list_.signature->size() >= signatureHeaderSize &&
        std::equal(signature.begin(), signature.begin() + signatureHeaderSize, list_.signature->begin());
    list_.signature = std::move(signature);

    const double width = panel_->frame().width;
    const bool entries = !list_.items.empty();
    DocumentLayout document = layoutDocument(list_.items, width, shortcutRows());
    const AreaLayout area = layoutArea(width, entries, wanted, list_.session.scopesWithResults.size(),
                                       list_.visibleHeight, document.height);
    // Copied out here because the headers and badges of the document are moved into the content
    // below. The frames are later looked up by item index, so the document's rows must follow the
    // order of the items, one for each.
    list_.sectionTops = document.sectionTops;
    list_.rowFrames.clear();
    for (const RowLayout& r : document.rows) list_.rowFrames.push_back(r.frame);

    if (debugLogging()) {
        std::string line = "Zendrik list: " + std::to_string(list_.items.size()) + " entries";
        for (std::size_t i = 0; i < list_.items.size() && i < 20; ++i)
            line += (i ? "; " : ": ") + list_.items[i].section + " | " + list_.items[i].title + " | " +
                    document.rows[i].badge;
        logDebug(line);
    }

    if (p_.results) {
        ResultsAreaContent content;
        content.width = width;
        content.layout = area;
        content.scope = scopeControlState(list_.session.scope, list_.session.scopesWithResults);
        content.documentHeight = document.height;
        content.headers = std::move(document.headers);
        content.query = p_.bar.text();
        content.options = options;
        content.rows.reserve(document.rows.size());
        for (RowLayout& r : document.rows) {
            const ListItem& item = list_.items[static_cast<std::size_t>(r.item)];
            content.rows.push_back(ResultRow{r.item, r.shape, r.frame, item.title, std::move(r.badge),
                                             item.snippet, item.icon, item.recognised, r.truncateMiddle});
        }
        p_.results->show(content);
        if (!sameHeader) p_.results->scrollToTop();
    }
    p_.bar.setFooterFrame(area.footer);

    const Rect now = panel_->frame();
    // The y axis points up, so the lower edge is derived from the fixed top and the panel grows
    // downwards. With a top of 900, a bar of 52 and an area of 300, the height is 352 and y is
    // 548.
    const double height = area.height + barSize.height;
    setPanelFrame(Rect(now.x, panelTop_ - height, now.width, height), panel_->alpha() > 0);

    // The selection still describes the previous list here; its key and row let the same entry be
    // found among the new items. selectRow follows even without a row, so that the footer and
    // preview match the new list.
    const std::optional<int> row =
        restoredSelection(list_.items, selectableRows(), list_.selectedKey, list_.selectedRow);
    selectRow(row, row.has_value());
    updateStickyHeader();
}

void SearchController::updateStickyHeader() {
    if (!p_.results) return;
    p_.results->setStickyHeader(stickyHeader(list_.sectionTops, p_.results->scrollTop()));
}

// ---- Selection

bool SearchController::hasListEntries() const {
    return !list_.items.empty();
}

std::vector<int> SearchController::selectableRows() const {
    return zendrik::selectableRows(list_.items);
}

std::vector<int> SearchController::shortcutRows() const {
    return zendrik::shortcutRows(list_.items);
}

// An entry counts as selectable when it has an action to run.
bool SearchController::hasSelectableRows() const {
    return std::any_of(list_.items.begin(), list_.items.end(),
                       [](const ListItem& i) { return bool(i.open); });
}

FooterSelection SearchController::footerSelection(std::optional<int> row) const {
    if (!row || *row < 0 || *row >= static_cast<int>(list_.items.size())) return FooterSelection::none;
    switch (list_.items[static_cast<std::size_t>(*row)].kind.is) {
        case ItemKind::Case::screen:
            return FooterSelection::screenMatch;
        case ItemKind::Case::recent:
            return FooterSelection::recentSearch;
        default:
            return FooterSelection::other;
    }
}

// Keeps the row, its key, the drawn selection, the footer hints and the preview in step, so
// changes of selection go through here. A row outside the list counts as no selection.
void SearchController::selectRow(std::optional<int> row, bool reveal) {
    if (row && (*row < 0 || *row >= static_cast<int>(list_.items.size()))) row.reset();
    list_.selectedRow = row;
    list_.selectedKey.reset();
    if (row) list_.selectedKey = selectionKey(list_.items[static_cast<std::size_t>(*row)]);
    if (p_.results) p_.results->setSelectedRow(row);
    p_.bar.setFooterText(footerHints(footerSelection(row)));
    if (row) {
        const ItemKind& kind = list_.items[static_cast<std::size_t>(*row)].kind;
        // The match index is checked against the current matches. current_ is changed before
        // refresh, so selecting the same entry again during that refresh does not start another
        // one.
        if (kind.is == ItemKind::Case::screen && kind.match >= 0 && kind.match < matchCount() &&
            kind.match != current_) {
            // The highlight follows the chosen entry.
            current_ = kind.match;
            userMoved_ = true;
            notice_.reset();
            refresh();
        }
        // The size is checked after refresh, which may have changed the frames. The negative inset
        // enlarges the frame above and below, so the row is not revealed flush with the edge.
        if (reveal && p_.results && static_cast<std::size_t>(*row) < list_.rowFrames.size())
            p_.results->reveal(
                list_.rowFrames[static_cast<std::size_t>(*row)].insetBy(0, -ListMetrics::revealMargin));
    }
    updatePreview();
}

void SearchController::moveSelection(int delta) {
    const SelectionMove move = zendrik::moveSelection(selectableRows(), list_.selectedRow, delta);
    if (move.changes) selectRow(move.row, true);
}

void SearchController::cycleScope(int delta) {
    if (list_.session.scopesWithResults.size() <= 1) return;
    list_.session.scope = nextScope(list_.session.scope, list_.session.scopesWithResults, delta);
    // Clears the key as well as the row; otherwise the layout would try to restore the entry
    // chosen in the previous scope.
    selectRow(std::nullopt, false);
    layoutResults();
}

void SearchController::scopeClicked(int segment) {
    // Segments map to Scope by number, so the enum's order must match the control's. Segment -1 or
    // 4 falls back to all.
    list_.session.scope = segment >= 0 && segment <= 3 ? static_cast<Scope>(segment) : Scope::all;
    selectRow(std::nullopt, false);
    layoutResults();
}

void SearchController::rowClicked(int item) {
    openRow(item);
}

void SearchController::listScrolled() {
    updateStickyHeader();
}

void SearchController::expandAllSections() {
    for (const ListItem& item : list_.items) list_.session.expandedSections.insert(item.section);
    layoutResults();
}

// ---- Opening

void SearchController::openRow(int row) {
    if (row < 0 || row >= static_cast<int>(list_.items.size())) return;
    // The action may rebuild the list: it runs from a copy.
    std::function<void()> open = list_.items[static_cast<std::size_t>(row)].open;
    if (open) open();
}

void SearchController::openSelectedRow() {
    if (list_.selectedRow) openRow(*list_.selectedRow);
}

// The shortcut is a zero-based position among the shortcut rows, not a list index: with rows 2, 5
// and 7, shortcut 1 opens row 5.
void SearchController::openOffscreen(int shortcut) {
    const std::vector<int> rows = shortcutRows();
    if (shortcut >= 0 && shortcut < static_cast<int>(rows.size()))
        openRow(rows[static_cast<std::size_t>(shortcut)]);
}

void SearchController::openMatch(int index) {
    if (index < 0 || index >= matchCount()) return;
    current_ = index;
    const std::vector<Rect>& boxes = matches_[static_cast<std::size_t>(index)].boxes;
    if (boxes.empty()) {
        refresh();
        return;
    }
    // Taken before hide, since boxes refers into matches_. The pointer moves after the bar has
    // been told to close. A match without boxes has no spot to point at and is just made current.
    const Point at = centre(boxes.front());
    hide();
    p_.input.movePointer(at);
}

void SearchController::useRecentSearch(const std::string& text) {
    // setText does not report a change, so the search is started by hand.
    p_.bar.setText(text);
    textDidChange();
}

void SearchController::openTab(const BrowserTab& tab) {
    previousApp_.reset();  // the browser comes forward, not the application the bar opened over
    // Read before the session closes, so that the browser gets the query the tab was found with.
    const std::string query = p_.bar.text();
    hide();
    if (p_.browser) p_.browser->open(tab, query);
}

// Closes the session, queues the raising of the window and opens the bar again after a fixed
// delay. The reopening does not wait for the result, and happens even if the window could not be
// raised.
void SearchController::openOffscreenWindow(const OffscreenMatch& match) {
    previousApp_.reset();
    hide();
    if (p_.otherWindows && match.window) {
        OtherWindows& others = *p_.otherWindows;
        OffscreenWindowPtr window = match.window;
        p_.scheduler.postSerial(Queues::capture, [&others, window] {
            if (!others.bringForward(*window)) logLine("Zendrik: the window could not be brought forward");
        });
    }
    // The bar opens again over the raised window, and the query is searched there.
    p_.scheduler.postMainAfter(Scheduler::Seconds(kReopenDelay), guarded([this] { activate(); }));
}

}  // namespace zendrik
