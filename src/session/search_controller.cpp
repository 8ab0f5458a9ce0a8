/*
 * Opens and closes search sessions and turns typing, keys and setting changes into searches, steps
 * and pointer moves. show() clears the last session's results, starts the scans, then puts up
 * overlays, panel and watchers; hide() stops the watchers and fades the windows out, keeping them
 * for the next opening. Both advance sessionID_ and fadeToken_, so work begun under an earlier
 * state can be told apart when it reports back. The query lives in the bar's field, and refresh()
 * derives the highlights, status line, bar layout and preview from the current state.
 */
#include "session/search_controller.h"

#include <cmath>
#include <limits>

#include "base/l10n.h"
#include "base/log.h"
#include "session/style.h"

namespace zendrik {

namespace {

Point centre(const Rect& r) {
    return {r.midX(), r.midY()};
}

}  // namespace

// Works with y pointing up. For a 540 x 52 view and a status 100.2 wide, mid is 26, the status is
// 101 wide at x 421, and the field runs from 54 to 407, which leaves 14 points between them.
BarFrames layoutBarFrames(Size bounds, Size statusFitting, double fieldFittingHeight) {
    double W = bounds.width, H = bounds.height;
    double mid = H - 26;  // centre line of the top 52 points, the bar row however tall the panel is
    BarFrames f;
    f.icon = Rect(9, mid - 14, 40, 28);
    // The status gets at most 55 % of the width, so a long message cannot push out the field. The
    // field's floor of 120 points only matters in views narrower than about 458 points.
    double w = std::min(0.55 * W, std::ceil(statusFitting.width));
    double h = std::ceil(statusFitting.height);
    f.status = Rect(W - 18 - w, mid - h / 2, w, h);
    double fh = std::ceil(fieldFittingHeight);
    f.field = Rect(54, mid - fh / 2, std::max(W - 54 - 14 - w - 18, 120.0), fh);
    return f;
}

std::string footerHints(FooterSelection selection) {
    switch (selection) {
        case FooterSelection::none:
            return L("↓ choose a result   ↩ next match   esc close");
        case FooterSelection::screenMatch:
            return L("↩ move the pointer here   ⌘↩ click   ↑↓ choose");
        case FooterSelection::recentSearch:
            return L("↩ search   ↑↓ choose   esc close");
        case FooterSelection::other:
            break;
    }
    return L("↩ open   ↑↓ choose   esc close");
}

// The options in force are recorded before the observer is registered, so the first settings
// change already has something to be compared with. The results view is optional, hence the null
// checks on p_.results.
SearchController::SearchController(SessionPorts ports, Settings& settings)
    : p_(ports),
      settings_(settings),
      index_(TextIndex::empty()),
      lastScrollAt_(-std::numeric_limits<double>::infinity()) {
    Motion::setPreferences(&p_.system);
    p_.bar.setPlaceholder(L("Search the screen"));
    p_.bar.setStatusToolTip(L("Return: next match · ⌘↓ / ⌘↑: scroll a page and keep searching"));
    p_.bar.setEventTarget(this);
    if (p_.results) p_.results->setEventTarget(this);
    makePreview();
    updateOptionsIndicator();
    appliedOptions_ = settings_.matchOptions<MatchOptions>();
    settingsObserver_ = settings_.observe(Delivery::mainQueue, guarded([this] { settingsChanged(); }));
}

// Dropping life_ early turns every task wrapped by guarded() into a no-op, because its weak
// pointer no longer locks. The views' event targets and the Motion preferences are cleared since
// they point into this object or its ports and may be used after it is gone.
SearchController::~SearchController() {
    settingsObserver_.reset();
    life_.reset();
    p_.bar.setEventTarget(nullptr);
    if (p_.results) p_.results->setEventTarget(nullptr);
    if (panel_) panel_->setEventTarget(nullptr);
    for (auto& w : watchers_) w->stop();
    if (scrollMonitor_) p_.system.stopScrollMonitor();
    if (pendingScroll_) pendingScroll_->cancel();
    Motion::setPreferences(nullptr);
}

// Looks the display up without adding an entry; one that has no entry yet counts as generation 0.
int SearchController::generation(int screen) const {
    auto it = generation_.find(screen);
    return it == generation_.end() ? 0 : it->second;
}

// The pointer refers into screens_ and is valid only until that vector changes, as it does when
// show() fills it again. Null when no display of this session has the index.
const ScreenInfo* SearchController::screenWithIndex(int index) const {
    for (const ScreenInfo& s : screens_)
        if (s.index == index) return &s;
    return nullptr;
}

// ---- Opening and closing

void SearchController::activate() {
    if (!isActive_) {
        show();
        return;
    }
    logDebug("Zendrik session " + std::to_string(sessionID_) + ": activated again, scanning again");
    if (panel_) panel_->makeKeyAndOrderFront();
    rescanAll();
}

void SearchController::show() {
    std::vector<Display> displays = p_.displays.displays();
    std::optional<Display> under = Screens::underPointer(displays, p_.displays.pointerLocation());
    // With no display under the pointer nothing has been touched yet, so the controller simply
    // stays closed.
    if (!under) return;

    isActive_ = true;
    // Makes the fade-out callbacks of the last hide() stale; otherwise one still running would
    // order out the panel or an overlay that is being shown again.
    ++fadeToken_;
    ++sessionID_;
    // Has to be read before activateSelf() below, after which this application could be the front
    // one and hide() would have nowhere to return the keyboard to.
    previousApp_ = p_.apps.frontmost();

    screens_.clear();
    if (settings_.allScreens()) {
        int i = 0;
        for (const Display& d : Screens::ordered(displays)) screens_.push_back(Screens::info(i++, d));
    } else {
        // A single display gets index 0 whichever one it is, so indexes number the displays of the
        // session, not those of the system.
        screens_.push_back(Screens::info(0, *under));
    }
    primaryHeight_ = p_.displays.primaryHeight();
    logDebug("Zendrik session " + std::to_string(sessionID_) + ": opened on " +
             std::to_string(screens_.size()) + " display(s), front application pid " +
             (previousApp_ ? std::to_string(previousApp_->pid) : "none"));
    if (sessionObserver_) sessionObserver_(true);

    ocrLines_.clear();
    axLines_.clear();
    lastImages_.clear();
    matches_.clear();
    index_ = TextIndex::empty();
    hasScanned_ = false;
    errorMessage_.reset();
    notice_.reset();
    advanceAfterScan_.reset();
    scanning_.clear();
    dirty_.clear();
    pendingLive_.clear();
    changedRegion_.clear();
    liveScans_.clear();
    lastCurrent_.reset();
    scrolledScreens_.clear();
    current_ = 0;

    resetPreviewCache();
    // Must follow the clearing above, which would wipe the scan state it sets up, and the filling
    // of screens_.
    rescanAll();

    // Overlays: reuse a spare made for exactly this display frame, else make one.
    std::vector<std::shared_ptr<OverlayWindow>> spares = std::move(spareHighlights_);
    spareHighlights_.clear();
    for (const ScreenInfo& s : screens_) {
        std::shared_ptr<OverlayWindow> window;
        for (auto it = spares.begin(); it != spares.end(); ++it) {
            if ((*it)->screenFrame() == s.frame) {
                window = *it;
                spares.erase(it);
                break;
            }
        }
        if (!window) window = std::shared_ptr<OverlayWindow>(p_.views.makeOverlay(s.frame));
        window->show({}, {}, false);
        highlightWindows_[s.index] = window;
        window->orderFront();
        Motion::fade(*window, 1, Motion::fadeIn);
    }
    // Spares that fit no display are ordered out here because their fade-out callbacks no longer
    // do it: the new fadeToken_ makes them return early.
    for (auto& left : spares) left->orderOut();
    spares.clear();

    double midX = under->frame.midX();
    double top = under->visibleFrame.maxY();

    if (!panel_) panel_ = p_.views.makePanel();
    panel_->setEventTarget(this);
    // Centred on the display, 12 points below the top of its visible frame. With a centre of 720
    // and a visible top of 875 the bar sits at x 450, y 811, and its upper edge at 863 becomes
    // panelTop_.
    setPanelFrame(Rect(midX - barSize.width / 2, top - barSize.height - 12, barSize.width, barSize.height),
                  false);
    panelTop_ = top - 12;

    chromeTabs_.clear();
    resetResultList(under->visibleFrame.height);
    startOtherWindows();

    searchChrome();
    layoutResults();

    p_.apps.activateSelf();
    panel_->makeKeyAndOrderFront();
    Motion::fade(*panel_, 1, Motion::fadeIn);
    p_.bar.focusAndSelectAll();

    p_.system.startScrollMonitor(guarded([this] { userScrolled(); }));
    scrollMonitor_ = true;

    // Read once per opening; settingsChanged() neither starts nor stops watchers, so a change of
    // this setting takes effect with the next session.
    if (settings_.liveUpdate()) {
        for (const ScreenInfo& s : screens_) {
            watchers_.push_back(p_.watchers.make(
                s, guarded([this](int screen, Rect region) { screenChanged(screen, region); })));
        }
        for (auto& w : watchers_) w->start();
    }

    refresh();
}

void SearchController::hide(bool restoreFocus) {
    if (!isActive_) return;
    // Cleared first, so that a panelDidResignKey() caused by the closing itself finds no open
    // session and returns.
    isActive_ = false;
    logDebug("Zendrik session " + std::to_string(sessionID_) + ": closed");

    settings_.addRecentSearch(p_.bar.text());

    resetPreviewCache();
    // Closing takes a number too: the first session runs as 1, closing makes it 2, and the next
    // one opens as 3. Work started under 1 therefore matches neither the closed state nor the next
    // session.
    ++sessionID_;
    stopOtherWindows();

    if (scrollMonitor_) {
        p_.system.stopScrollMonitor();
        scrollMonitor_ = false;
    }
    for (auto& w : watchers_) w->stop();
    watchers_.clear();
    if (pendingScroll_) {
        pendingScroll_->cancel();
        pendingScroll_.reset();
    }
    pageScroll_.reset();

    // Each fade-out callback keeps this token and orders its window out only if it is still the
    // current one, that is, if the bar has not been opened again meanwhile.
    int token = ++fadeToken_;

    if (panel_) {
        panel_->setEventTarget(nullptr);
        Motion::fade(*panel_, 0, Motion::fadeOut, guarded([this, token] {
            if (fadeToken_ == token && panel_) panel_->orderOut();
        }));
    }

    // The overlays are kept rather than destroyed; show() takes back those whose frame equals a
    // display's frame.
    for (auto& [screen, window] : highlightWindows_) spareHighlights_.push_back(window);
    highlightWindows_.clear();
    for (auto& window : spareHighlights_) {
        // Held weakly so that a running fade does not keep alive an overlay that show() has
        // dropped.
        std::weak_ptr<OverlayWindow> weakWindow = window;
        Motion::fade(*window, 0, Motion::fadeOut, guarded([this, token, weakWindow] {
            if (fadeToken_ != token) return;
            if (auto w = weakWindow.lock()) w->orderOut();
        }));
    }

    // If this application was already the front one when the bar opened, there is nothing to give
    // back.
    if (restoreFocus && previousApp_ && previousApp_->pid != p_.apps.ownPid())
        p_.apps.activate(*previousApp_);
    if (sessionObserver_) sessionObserver_(false);
}

// The field is set first because trimmedQuery() reads the query from there. Clearing userMoved_
// marks the position as not chosen by the user.
void SearchController::setQuery(const std::string& text) {
    p_.bar.setText(text);
    userMoved_ = false;
    searchChrome();
    updateMatches(false);
}

// ---- Status line and bar

std::string SearchController::trimmedQuery() const {
    // Strips spaces and tabs only. For two spaces, "net" and a tab, b is 2 and e is 4, so three
    // characters are kept; a blank field gives an empty query.
    std::string q = p_.bar.text();
    std::size_t b = q.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    std::size_t e = q.find_last_not_of(" \t");
    return q.substr(b, e - b + 1);
}

std::string SearchController::displayHint() const {
    if (screens_.size() < 2 || !panel_ || current_ >= matchCount()) return {};
    const Match& m = matches_[current_];
    const ScreenInfo* s = screenWithIndex(m.screen);
    if (!s || m.boxes.empty()) return {};
    Rect pf = panel_->frame();
    // Tests a point just inside the panel's top edge, so a match on the bar's own display gets no
    // hint. panelTop_ serves here because the panel grows downwards and its frame's centre would
    // move with the results.
    if (s->frame.contains(Point{pf.midX(), panelTop_ - 1})) return {};
    const Rect& b = m.boxes.front();
    double dx = b.midX() - pf.midX();
    double dy = b.midY() - (panelTop_ - 26);
    std::string arrow;
    // The larger distance from the centre of the bar row picks the axis, and a tie goes to the
    // vertical one: a match 1200 points right and 300 down shows "→".
    if (std::abs(dy) < std::abs(dx))
        arrow = dx < 0 ? "←" : "→";
    else
        arrow = dy > 0 ? "↑" : "↓";
    return " · " + arrow + " " + L("Display %d", s->index + 1);
}

// The order is the priority: a notice hides an error, and both hide the scan state and the counts.
// A blank query reports how many lines were read.
std::string SearchController::composeStatus() const {
    if (notice_) return *notice_;
    if (errorMessage_) return *errorMessage_;
    if (!hasScanned_) return L("Scanning…");
    if (trimmedQuery().empty()) return L("%d lines", static_cast<int>(index_->lines().size()));
    bool canScroll = settings_.scrollToContinue();
    if (!matches_.empty()) {
        std::string text;
        // The clamp keeps the lookup inside matches_ even if current_ is past its end.
        const Match& m = matches_[std::min<std::size_t>(current_, matches_.size() - 1)];
        if (m.fuzzy || m.lookalike) text += "≈ ";
        text += L("%d of %d", current_ + 1, matchCount());
        text += displayHint();
        if (canScroll && current_ == matchCount() - 1) text += L(" · ⌘↓");  // the key as the desktop names it
        return text;
    }
    std::string text = L("No matches");
    if (canScroll) text += L(" · ⌘↓");  // the key as the desktop names it
    return text;
}

void SearchController::refresh() {
    refreshHighlights();

    statusText_ = composeStatus();
    // The action is recognised by the message text, so the notice or error that is to be clickable
    // must use exactly this wording. The "…" is added only to what the bar shows; statusText_
    // stays without it.
    if (statusText_ == L("Allow Screen Recording"))
        statusAction_ = StatusAction::openScreenRecording;
    else if (statusText_ == L("Allow Accessibility to scroll"))
        statusAction_ = StatusAction::openAccessibility;
    else
        statusAction_.reset();
    if (statusAction_)
        p_.bar.showStatus(statusText_ + "…", true);
    else
        p_.bar.showStatus(statusText_, false);

    // Comes after showStatus(), since the frames are computed from the status's fitting size.
    layoutBar();
    updatePreview();
}

void SearchController::layoutBar() {
    if (!panel_) return;
    p_.bar.setFrames(
        layoutBarFrames(panel_->frame().size(), p_.bar.statusFittingSize(), p_.bar.fieldFittingHeight()));
}

void SearchController::setPanelFrame(const Rect& frame, bool animated) {
    if (!panel_) return;
    panel_->setFrame(frame, animated && !Motion::reduced() ? Motion::resize : 0);
}

void SearchController::statusClicked() {
    std::optional<StatusAction> action = statusAction_;
    // A click closes the session even when the status carries no action.
    hide();
    if (!action) return;
    if (*action == StatusAction::openScreenRecording)
        p_.system.openScreenRecordingSettings();
    else
        p_.system.openAccessibilitySettings();
}

void SearchController::optionsPressed() {
    showOptionsMenu();
}

void SearchController::updateOptionsIndicator() {
    p_.bar.setOptionsIndicator(settings_.wordStart(), settings_.caseSensitive());
}

// ---- Typing, settings, keys

void SearchController::textDidChange() {
    selectRow(std::nullopt, false);
    searchChrome();
    notice_.reset();
    userMoved_ = false;
    updateMatches(false);
}

void SearchController::settingsChanged() {
    updateOptionsIndicator();
    if (!isActive_) return;
    MatchOptions options = settings_.matchOptions<MatchOptions>();
    // Unchanged match options mean the matches still hold, so only the list and preview are
    // redrawn; changed ones need a new search.
    if (options == appliedOptions_) {
        list_.signature.reset();  // another setting: the area is drawn again
        layoutResults();
        updatePreview();
        return;
    }
    appliedOptions_ = options;
    userMoved_ = false;
    searchChrome();
    updateMatches(false);
}

// Returns true for a command it has dealt with, even if that had no effect, such as Option-Return
// without a match. For Return, Option is tested before Shift, and a selected row takes precedence
// over stepping to the next match.
bool SearchController::doCommand(FieldCommand command, KeyModifiers modifiers) {
    switch (command) {
        case FieldCommand::insertNewline:
        case FieldCommand::insertLineBreak:
        case FieldCommand::insertNewlineIgnoringFieldEditor:
            if (modifiers.option) {
                if (current_ < matchCount() && !matches_[current_].boxes.empty()) {
                    // The point is copied out before hide(), so the move does not depend on the
                    // session's matches after closing.
                    Point p = centre(matches_[current_].boxes.front());
                    hide();
                    p_.input.movePointer(p);
                }
            } else if (modifiers.shift) {
                step(-1);
            } else if (auto row = selectedRow()) {
                openRow(*row);
            } else {
                step(1);
            }
            return true;
        case FieldCommand::moveToEndOfDocument:
            scrollOn(1);
            return true;
        case FieldCommand::moveToBeginningOfDocument:
            scrollOn(-1);
            return true;
        case FieldCommand::moveDown:
            if (hasSelectableRows())
                moveSelection(1);
            else
                step(1);
            return true;
        case FieldCommand::moveUp:
            if (hasSelectableRows())
                moveSelection(-1);
            else
                step(-1);
            return true;
        case FieldCommand::insertTab:
            cycleScope(1);
            return true;
        case FieldCommand::insertBacktab:
            cycleScope(-1);
            return true;
        case FieldCommand::cancelOperation:
            hide();
            return true;
        case FieldCommand::other:
            break;
    }
    return false;
}

bool SearchController::performShortcut(const std::string& key, KeyModifiers modifiers) {
    if (!modifiers.command) return false;
    if (key == "\r") {
        pointAtCurrent(true);
        return true;
    }
    if (key == "g") {
        step(modifiers.shift ? -1 : 1);
        return true;
    }
    // The digits map to zero-based shortcuts, so "1" gives 0 and "9" gives 8. The size test comes
    // first and keeps key[0] from being read for an empty key.
    if (key.size() == 1 && key[0] >= '1' && key[0] <= '9') {
        openOffscreen(key[0] - '1');
        return true;
    }
    if (key == "r") {
        rescanAll();
        return true;
    }
    if (key == "l") {
        toggleLoupe();
        return true;
    }
    if (key == "w") {
        hide();
        return true;
    }
    if (key == ",") {
        hide();
        p_.system.openSettingsWindow();
        return true;
    }
    // Without a panel the action counts as not handled.
    auto send = [this](StandardAction a) { return panel_ ? panel_->sendStandardAction(a) : false; };
    if (key == "c") {
        // Option is tested before Shift, so with both held the whole text is copied, not the
        // current line.
        if (modifiers.option) {
            copyAllText();
            return true;
        }
        if (modifiers.shift) {
            copyCurrentLine();
            return true;
        }
        return send(StandardAction::copy);
    }
    if (key == "a") return send(StandardAction::selectAll);
    if (key == "v") return send(StandardAction::paste);
    if (key == "x") return send(StandardAction::cut);
    if (key == "z") return send(modifiers.shift ? StandardAction::redo : StandardAction::undo);
    return false;
}

void SearchController::panelDidResignKey() {
    // Another window took the keyboard (a click on it, most often): it keeps it.
    hide(false);
}

}  // namespace zendrik
