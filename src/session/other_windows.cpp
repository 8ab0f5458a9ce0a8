/*
 * Searches the text of windows the visible screen does not show: those on other desktops and those
 * covered by others. Starting arms a wait that ends when the displays have their first lines or a
 * timer fires, whichever comes first. The collections then post their readings to the main thread,
 * where matching, layout and refresh follow. The session number discards late readings, and the
 * shared token tells a running collection whether it is still wanted.
 */
#include "otherwindows/other_windows.h"

#include "session/search_controller.h"

namespace zendrik {

namespace {
// The inventories start at the latest this long after the session opened, should the visible
// screen's first recognition never come.
constexpr double kInventoryFallback = 2.0;
}  // namespace

void SearchController::startOtherWindows() {
    // The previous session's readings of other desktops stay until the new inventory arrives.
    offscreenMatches_.clear();
    covered_.clear();
    coveredMatches_.clear();
    if (inventoriesFallback_) inventoriesFallback_->cancel();
    inventoriesFallback_.reset();
    // Collections hold only weak references to this token, so replacing it makes those of an
    // earlier session see themselves as unwanted.
    inventoriesWanted_ = std::make_shared<const bool>(true);
    inventoriesRunning_ = 0;
    inventoriesWaiting_ =
        p_.otherWindows && (settings_.searchOtherDesktops() || settings_.searchCoveredWindows());
    if (!inventoriesWaiting_) return;
    // Reading other windows competes with the visible screen for the recognition workers: it
    // begins once every display's quick result is in (startWaitingInventories, from the matching
    // that follows each result), so the first highlight never waits for it.
    const int session = sessionID_;
    inventoriesFallback_ =
        p_.scheduler.postMainAfter(Scheduler::Seconds(kInventoryFallback), guarded([this, session] {
                                       if (session == sessionID_ && inventoriesWaiting_) {
                                           // Cleared before collecting, because the matching that
                                           // follows a reading calls startWaitingInventories again
                                           // and would otherwise start a second round.
                                           inventoriesWaiting_ = false;
                                           if (settings_.searchOtherDesktops()) collectOffscreen();
                                           if (settings_.searchCoveredWindows()) collectCovered();
                                       }
                                   }));
    startWaitingInventories();
}

void SearchController::stopOtherWindows() {
    inventoriesWaiting_ = false;
    inventoriesRunning_ = 0;
    inventoriesWanted_.reset();
    if (inventoriesFallback_) inventoriesFallback_->cancel();
    inventoriesFallback_.reset();
}

void SearchController::startWaitingInventories() {
    if (!inventoriesWaiting_ || !isActive_) return;
    // A display holds the start back only while it is being scanned and has no entry in ocrLines_.
    // With displays 0 and 1 scanning and an entry for 0 alone, this returns; once 1 has its entry,
    // the loop passes.
    for (const ScreenInfo& s : screens_)
        if (scanning_.count(s.index) && !ocrLines_.count(s.index)) return;
    inventoriesWaiting_ = false;
    if (inventoriesFallback_) inventoriesFallback_->cancel();
    inventoriesFallback_.reset();
    if (settings_.searchOtherDesktops()) collectOffscreen();
    if (settings_.searchCoveredWindows()) collectCovered();
}

void SearchController::collectOffscreen() {
    if (!p_.otherWindows) return;
    ++inventoriesRunning_;
    const int session = sessionID_;
    Scheduler& scheduler = p_.scheduler;
    auto apply = guarded([this, session](OtherWindows::Readings readings) {
        // Checked before the count is touched: a new session resets the count to 0, so a late
        // reading from an earlier one would make it too low.
        if (session != sessionID_) return;
        --inventoriesRunning_;
        offscreen_ = std::move(readings);
        findInOtherWindows();
        layoutResults();
        refresh();
    });
    p_.otherWindows->collect(
        [&scheduler, apply](OtherWindows::Readings r) mutable {
            scheduler.postMain([apply, r = std::move(r)]() mutable { apply(std::move(r)); });
        },
        [wanted = std::weak_ptr<const bool>(inventoriesWanted_)] { return !wanted.expired(); });
}

void SearchController::collectCovered() {
    if (!p_.otherWindows) return;
    ++inventoriesRunning_;
    const int session = sessionID_;
    Scheduler& scheduler = p_.scheduler;
    auto show = guarded([this, session](OtherWindows::Readings readings, bool done) {
        if (session != sessionID_) return;
        // Each delivery replaces covered_ whole, but only the final one lowers the count: two
        // interim readings and a final one take it from 1 to 0.
        if (done) --inventoriesRunning_;
        covered_ = std::move(readings);
        findInOtherWindows();
        layoutResults();
        refresh();
    });
    // Each covered window's matches are listed as soon as it is read, not when the last one is.
    auto post = [&scheduler, show](bool done) {
        return [&scheduler, show, done](OtherWindows::Readings r) mutable {
            scheduler.postMain([show, r = std::move(r), done]() mutable { show(std::move(r), done); });
        };
    };
    p_.otherWindows->collectCovered(
        OtherWindows::defaultMinCovered, post(true),
        [wanted = std::weak_ptr<const bool>(inventoriesWanted_)] { return !wanted.expired(); }, post(false));
}

const std::set<std::string>& SearchController::currentVisibleLines() const {
    // The set is rebuilt only when index_ differs from the one it was made for, so repeated
    // matching against the same index_ reuses it.
    if (visibleIndex_ != index_) {
        visibleLines_ = visibleLineSet();
        visibleIndex_ = index_;
    }
    return visibleLines_;
}

void SearchController::findInOtherWindows() {
    startWaitingInventories();
    const std::string query = p_.bar.text();
    const MatchOptions options = settings_.matchOptions<MatchOptions>();
    offscreenMatches_.clear();
    coveredMatches_.clear();
    if (settings_.searchOtherDesktops() && !offscreen_.empty())
        offscreenMatches_ = OtherWindows::find(query, offscreen_, {}, options);
    // Covered windows are matched with the lines now on the visible screen passed along, whereas
    // other desktops get an empty set.
    if (settings_.searchCoveredWindows() && !covered_.empty())
        coveredMatches_ = OtherWindows::find(query, covered_, currentVisibleLines(), options);
}

std::string SearchController::offscreenSummary() const {
    std::string out;
    for (const OffscreenWindowPtr& w : offscreen_) {
        if (!out.empty()) out += '\n';
        out += w->appName + " | via " + std::string(w->viaName()) + " | " + std::to_string(w->lines.size()) +
               " lines";
    }
    return out;
}

}  // namespace zendrik
