/*
 * Moves the user through the matches of the open search, draws their highlights, scrolls windows
 * by a page, copies text and looks up browser tabs. A page scroll travels as one PageScroll job:
 * scrollPage() finds the window, a wheel click between two captures shows how far it moves, the
 * remaining clicks follow, and pageScrollDone() arms a rescan and leaves an Advance for
 * chooseAfterPageScroll(). The controller's state is changed on the main queue. Slow work runs on
 * other queues and comes back through callbacks that, for scrolls and tabs, drop results of an
 * older job, query or session.
 */
#include <algorithm>
#include <cmath>

#include "base/l10n.h"
#include "base/log.h"
#include "session/scroll_shift.h"
#include "session/search_controller.h"
#include "text/reading_order.h"

namespace zendrik {

namespace {

Point centre(const Rect& r) {
    return {r.midX(), r.midY()};
}

double distance(Point a, Point b) {
    return std::hypot(a.x - b.x, a.y - b.y);
}

}  // namespace

// ---- Matches and highlights

void SearchController::updateMatches(bool keepPosition) {
    p_.ax.setBoundsBudget(80);
    std::optional<Rect> anchor;
    // Copied before matches_ is replaced, since current_ means nothing in the new list. Until the
    // user has moved, the choice is made afresh each time.
    if (keepPosition && userMoved_ && current_ < matchCount() && !matches_[current_].boxes.empty())
        anchor = matches_[current_].boxes.front();

    matches_ =
        Matcher::find(p_.bar.text(), *index_, settings_.fuzzy(), settings_.matchOptions<MatchOptions>());

    current_ = 0;
    if (anchor) {
        Point a = centre(*anchor);
        double best = std::numeric_limits<double>::infinity();
        // The match nearest to the old place becomes current, measured between the centres of
        // first boxes. Equal distances keep the earlier match, and if no match has boxes the first
        // stays current.
        for (int i = 0; i < matchCount(); ++i) {
            if (matches_[i].boxes.empty()) continue;
            double d = distance(centre(matches_[i].boxes.front()), a);
            if (d < best) {
                best = d;
                current_ = i;
            }
        }
    } else {
        // The first exact match wins over fuzzy and lookalike ones before it: with fuzzy,
        // lookalike, exact, current_ becomes 2. Without an exact match it stays 0.
        for (int i = 0; i < matchCount(); ++i) {
            if (!matches_[i].fuzzy && !matches_[i].lookalike) {
                current_ = i;
                break;
            }
        }
    }
    refresh();
    if (isActive_) {
        findInOtherWindows();
        layoutResults();
    }
}

void SearchController::refreshHighlights() {
    std::map<int, std::vector<Rect>> ordinary, currentBoxes;
    for (int i = 0; i < matchCount(); ++i) {
        auto& list = i == current_ ? currentBoxes[matches_[i].screen] : ordinary[matches_[i].screen];
        list.insert(list.end(), matches_[i].boxes.begin(), matches_[i].boxes.end());
    }

    // Set only when the current highlight went to another display or its centre moved by at least
    // 4. From (100, 50) to (102, 52) is about 2.8, so a rescan that finds the same word slightly
    // shifted does not make it pop again.
    std::optional<int> popScreen;
    if (current_ < matchCount() && !matches_[current_].boxes.empty()) {
        const Match& m = matches_[current_];
        const Rect& b = m.boxes.front();
        if (!lastCurrent_ || lastCurrent_->screen != m.screen)
            popScreen = m.screen;
        else if (distance(centre(lastCurrent_->box), centre(b)) >= 4)
            popScreen = m.screen;
        lastCurrent_ = CurrentPlace{m.screen, b};
    } else {
        // Forgetting the place makes the next current match pop even if it appears at the same
        // spot.
        lastCurrent_.reset();
    }

    for (auto& [screen, window] : highlightWindows_) {
        // The boxes date from before the scroll and no longer lie on their words, so the display
        // stays bare while it is in the set.
        if (scrolledScreens_.count(screen)) {
            window->show({}, {}, false);
            continue;
        }
        // operator[] gives empty lists for a display without matches, which removes what was shown
        // there before.
        window->show(ordinary[screen], currentBoxes[screen], popScreen == screen);
    }
}

// The direct show() empties the window now; the entry in the set keeps later refreshHighlights()
// calls from drawing the old boxes again.
void SearchController::clearHighlights(int screen) {
    scrolledScreens_.insert(screen);
    if (auto it = highlightWindows_.find(screen); it != highlightWindows_.end())
        it->second->show({}, {}, false);
}

// ---- Navigation

void SearchController::step(int delta) {
    if (selectedRow()) selectRow(std::nullopt, false);
    notice_.reset();
    userMoved_ = true;
    int n = matchCount();
    if (n > 0) {
        // The remainder keeps the sign of its left side in C++, so n is added before the second
        // one: from match 0 of 5, a step of −1 gives −1, then 4.
        current_ = ((current_ + delta) % n + n) % n;
        refresh();
        return;
    }
    // With no match to step to, the first shortcut row is opened instead.
    std::vector<int> rows = shortcutRows();
    if (!rows.empty()) openRow(rows.front());
}

void SearchController::scrollOn(int direction) {
    // Synthetic input needs no permission here: only the setting decides.
    if (!settings_.scrollToContinue()) {
        notice_.reset();
        refresh();
        return;
    }
    userMoved_ = true;
    // The page is scrolled at the current match if its display is still known, otherwise in the
    // middle of the display under the pointer.
    if (current_ < matchCount() && !matches_[current_].boxes.empty()) {
        if (const ScreenInfo* s = screenWithIndex(matches_[current_].screen)) {
            scrollPage(direction, *s, centre(matches_[current_].boxes.front()));
            return;
        }
    }
    if (screens_.empty()) return;
    Point pointer = p_.displays.pointerLocation();
    // Stands when the pointer lies on none of the known displays.
    const ScreenInfo* target = &screens_.front();
    for (const ScreenInfo& s : screens_) {
        if (s.frame.contains(pointer)) {
            target = &s;
            break;
        }
    }
    ScreenInfo s = *target;
    scrollPage(direction, s, centre(s.frame));
}

// A page is 60 % of the display's height whatever a wheel click means to the application: one
// click first, then the content under the point is compared before and after (the capture leaves
// Zendrik's windows out) to learn how far a click moves this kind of window, then the clicks that
// make up the rest. A window that did not move says so.
struct SearchController::PageScroll {
    // Compared with sessionID_, so that the job stops once another session has begun.
    int session = 0;
    int direction = 0;
    ScreenInfo screen;
    // Picks the window to measure and is where the wheel clicks go.
    Point at;
    double target = 0;  // pixels of the display's image
    Rect area;          // the window's part of the image, pixels, top-left origin
    std::string windowClass;
    // Taken before the first click. Each look is compared with this image, not with the look
    // before it, so shifts are totals.
    ImagePtr before;
    // Looks so far that did not settle the shift.
    int attempts = 0;
    // Shift seen by the previous look, 0 before the first.
    int lastShift = 0;
};

namespace {
constexpr double kPage = 0.6;     // of the display's height
constexpr double kSettle = 0.08;  // between a wheel click and a look at the result
constexpr int kLooks = 10;        // looks (about a second) before a window counts as not moving
}  // namespace

// Putting a new job into pageScroll_ is what cancels an earlier one: its callbacks find themselves
// no longer current and return.
void SearchController::scrollPage(int direction, const ScreenInfo& screen, Point at) {
    lastScrollAt_ = p_.scheduler.now();
    clearHighlights(screen.index);
    notice_ = L("Scrolling…");
    refresh();
    // A rescan still waiting from an earlier scroll would read a screen that is about to move, and
    // its choice of match would be out of date.
    advanceAfterScan_.reset();
    if (pendingScroll_) pendingScroll_->cancel();

    auto job = std::make_shared<PageScroll>();
    job->session = sessionID_;
    job->direction = direction;
    job->screen = screen;
    job->at = at;
    // A display 1080 high at scale 2 gives 0.6 × 1080 × 2 = 1296 pixels.
    job->target = kPage * screen.frame.height * screen.scale;
    job->area = Rect(0, 0, screen.frame.width * screen.scale, screen.frame.height * screen.scale);
    pageScroll_ = job;

    // Without a window list the whole display is compared and no class is known, so nothing is
    // learned for the next time.
    if (!p_.windows) {
        pageScrollWindow(job);
        return;
    }
    Scheduler& scheduler = p_.scheduler;
    WindowList& windows = *p_.windows;
    auto found = guarded([this, job](std::optional<WindowInfo> window, std::string windowClass) {
        if (!isCurrentPageScroll(job)) return;
        if (window) {
            const Rect& f = window->frame;
            const Rect& d = job->screen.frame;
            const double s = job->screen.scale;
            // Frames count upwards and the image downwards, hence the flip. On a display from 0 to
            // 1080 at scale 2, a window from 200 to 900 starts at row (1080 − 900) × 2 = 360 and
            // is 1400 high. Without an overlap the area stays the whole display.
            const double x0 = std::max(f.minX(), d.minX()), x1 = std::min(f.maxX(), d.maxX());
            const double top = std::min(f.maxY(), d.maxY()), bottom = std::max(f.minY(), d.minY());
            if (x1 > x0 && top > bottom)
                job->area =
                    Rect((x0 - d.minX()) * s, (d.maxY() - top) * s, (x1 - x0) * s, (top - bottom) * s);
        }
        job->windowClass = std::move(windowClass);
        pageScrollWindow(job);
    });
    scheduler.postSerial(Queues::capture, [&scheduler, &windows, at, found]() mutable {
        std::optional<WindowInfo> window;
        std::string windowClass;
        const auto list = windows.windows();
        if (const WindowInfo* w = windowAt(list, at)) {
            // Copied, since `w` points into the list that ends with this job.
            window = *w;
            windowClass = windows.windowClass(w->id);
        }
        scheduler.postMain([found, window, windowClass]() mutable { found(window, windowClass); });
    });
}

bool SearchController::isCurrentPageScroll(const std::shared_ptr<PageScroll>& job) const {
    return job == pageScroll_ && job->session == sessionID_;
}

void SearchController::pageScrollWindow(const std::shared_ptr<PageScroll>& job) {
    // A kind of window measured before gets its page at once.
    if (!job->windowClass.empty()) {
        if (auto step = wheelStep(job->windowClass)) {
            // A target of 648 px at 53 px a click is 12.2, so 12 clicks. At least one is sent,
            // even where a single click moves more than twice the target.
            const int clicks = std::max(1, static_cast<int>(std::lround(job->target / *step)));
            pageScrollWheel(job, clicks, [this, job] { pageScrollDone(job); });
            return;
        }
    }
    p_.capture.capture(job->screen, guarded([this, job](CaptureResult result) {
                           if (!isCurrentPageScroll(job)) return;
                           if (!result.ok()) {
                               // Nothing to measure with: the old rule of thumb, a click of 50 px.
                               const int clicks =
                                   std::max(1, static_cast<int>(std::lround(job->target / 50)));
                               // The assumed 50 px is not stored in wheelStep_, so the next page
                               // scroll tries to measure again.
                               pageScrollWheel(job, clicks, [this, job] { pageScrollDone(job); });
                               return;
                           }
                           job->before = result.image;
                           // This click must wait for the image taken before it. It already counts
                           // towards the page; pageScrollMoved() sends only the rest.
                           pageScrollWheel(job, 1, [this, job] {
                               p_.scheduler.postMainAfter(Scheduler::Seconds(kSettle),
                                                          guarded([this, job] { pageScrollMeasure(job); }));
                           });
                       }));
}

void SearchController::pageScrollMeasure(const std::shared_ptr<PageScroll>& job) {
    if (!isCurrentPageScroll(job)) return;
    Scheduler& scheduler = p_.scheduler;
    p_.capture.capture(job->screen, guarded([this, job, &scheduler](CaptureResult result) {
                           if (!isCurrentPageScroll(job)) return;
                           if (!result.ok()) {
                               // A failed look counts as one that saw no movement, so it uses up
                               // an attempt and is repeated.
                               pageScrollMoved(job, 0);
                               return;
                           }
                           auto moved = guarded([this, job](int shift) { pageScrollMoved(job, shift); });
                           // The background comparison gets its own copies, so the job's fields
                           // are read on the main queue alone.
                           ImagePtr before = job->before, after = result.image;
                           Rect area = job->area;
                           // Limits the search to nine tenths of the area's height, 1260 px for an
                           // area 1400 high.
                           const int maxShift = static_cast<int>(area.height * 0.9);
                           scheduler.postBackground([&scheduler, before, after, area, maxShift, moved] {
                               const int shift = verticalShift(*before, *after, area, maxShift);
                               scheduler.postMain([moved, shift]() mutable { moved(shift); });
                           });
                       }));
}

void SearchController::pageScrollMoved(const std::shared_ptr<PageScroll>& job, int shift) {
    if (!isCurrentPageScroll(job)) return;
    // Applications that scroll smoothly move for a while after the click: look again until two
    // looks agree.
    logDebug("Zendrik page scroll: look " + std::to_string(job->attempts + 1) + ": " + std::to_string(shift) +
             " px");
    // Looks of 20, 48, 53 and 53 px settle at the fourth. A shift of 0 never settles, as the
    // window may not have reacted yet; after kLooks looks the last value is taken as it is.
    const bool settled = shift != 0 && shift == job->lastShift;
    if (!settled && ++job->attempts < kLooks) {
        job->lastShift = shift;
        p_.scheduler.postMainAfter(Scheduler::Seconds(kSettle),
                                   guarded([this, job] { pageScrollMeasure(job); }));
        return;
    }
    // The last look may have failed or found nothing; the one before it still counts.
    if (shift == 0) shift = job->lastShift;
    if (shift == 0) {
        // The application did not scroll (a pager in a terminal, the end of a document).
        logDebug("Zendrik page scroll: nothing moved in " +
                 (job->windowClass.empty() ? "?" : job->windowClass));
        pageScroll_.reset();
        // Nothing moved, so the boxes are still in place and refresh() may show them again.
        scrolledScreens_.erase(job->screen.index);
        notice_ = L("Nothing scrolled here");
        refresh();
        return;
    }
    const double step = std::abs(shift);
    if (!job->windowClass.empty()) wheelStep_[job->windowClass] = step;
    // The probing click is taken off first: for a target of 648 and a step of 53, (648 − 53) / 53
    // rounds to 11, which makes 12 in all. With a step of 500 the rest is 0 and the page is
    // complete.
    const int rest = static_cast<int>(std::lround((job->target - step) / step));
    logDebug("Zendrik page scroll: " + std::to_string(static_cast<int>(step)) + " px a click in " +
             (job->windowClass.empty() ? "?" : job->windowClass) + ", " + std::to_string(rest + 1) +
             " clicks");
    if (rest <= 0) {
        pageScrollDone(job);
        return;
    }
    pageScrollWheel(job, rest, [this, job] { pageScrollDone(job); });
}

// `then` runs on the main queue after the wheel call has returned, and only if the job is still
// current, so a superseded job sends nothing further.
void SearchController::pageScrollWheel(const std::shared_ptr<PageScroll>& job, int clicks,
                                       std::function<void()> then) {
    Scheduler& scheduler = p_.scheduler;
    Input& input = p_.input;
    auto done = guarded([this, job, then = std::move(then)] {
        if (isCurrentPageScroll(job)) then();
    });
    // A positive direction goes on through the document, which is a negative wheel value.
    const int signed_clicks = job->direction > 0 ? -clicks : clicks;
    scheduler.postSerial(Queues::input, [&scheduler, &input, at = job->at, signed_clicks, done] {
        input.wheel(at, signed_clicks);
        scheduler.postMain(done);
    });
}

void SearchController::pageScrollDone(const std::shared_ptr<PageScroll>& job) {
    logDebug("Zendrik page scroll: done");
    // From here on userScrolled() reacts to wheel events again. One on this display restarts the
    // wait for the rescan but leaves advanceAfterScan_ in place.
    pageScroll_.reset();
    lastScrollAt_ = p_.scheduler.now();
    advanceAfterScan_ = Advance{job->direction, job->screen.index};
    if (pendingScroll_) pendingScroll_->cancel();
    const int index = job->screen.index;
    // The whole display again: everything on it has moved.
    pendingScroll_ =
        p_.scheduler.postMainAfter(Scheduler::Seconds(0.35), guarded([this, index] { rescan({index}); }));
}

// Must be called only while advanceAfterScan_ is set, as it is read unchecked. It is cleared
// first, so one page scroll chooses a match at most once.
void SearchController::chooseAfterPageScroll() {
    Advance advance = *advanceAfterScan_;
    advanceAfterScan_.reset();
    const ScreenInfo* s = screenWithIndex(advance.screen);
    if (!s) return;
    std::vector<int> candidates;
    for (int i = 0; i < matchCount(); ++i)
        if (matches_[i].screen == advance.screen && !matches_[i].boxes.empty()) candidates.push_back(i);
    // Share of the display's height above the centre of the match: on a display from 0 to 1080, a
    // centre at 756 gives 324 / 1080 = 0.3.
    auto fromTop = [s, this](int i) {
        return (s->frame.maxY() - matches_[i].boxes.front().midY()) / s->frame.height;
    };
    std::optional<int> found;
    if (advance.direction > 0) {
        // A page moves content by 0.6 of the height, so what stood at 0.9 is now at 0.3 and
        // matches above that were on display before. The first one in list order from there on is
        // taken.
        for (int i : candidates)
            if (fromTop(i) >= 0.3) {
                found = i;
                break;
            }
    } else {
        // The mirror image for scrolling back: from the end of the list, the first match no lower
        // than 0.7.
        for (auto it = candidates.rbegin(); it != candidates.rend(); ++it)
            if (fromTop(*it) <= 0.7) {
                found = *it;
                break;
            }
    }
    if (found) {
        current_ = *found;
        notice_.reset();
    } else {
        // current_ stays as it is; only the notice changes.
        notice_ = L("No more matches");
    }
    refresh();
}

void SearchController::userScrolled() {
    // A wheel event delivered after the session closed has nothing to rescan; those of a page
    // scroll in progress are Zendrik's own.
    if (!isActive_ || pageScroll_) return;
    Point pointer = p_.displays.pointerLocation();
    const ScreenInfo* s = nullptr;
    for (const ScreenInfo& info : screens_)
        if (info.frame.contains(pointer)) {
            s = &info;
            break;
        }
    if (!s) return;
    lastScrollAt_ = p_.scheduler.now();
    clearHighlights(s->index);
    if (!axLines_.empty()) {
        axLines_.clear();
        ++axGeneration_;
    }
    // Every further wheel event starts the wait again, so the display is read 0.35 s after the
    // last one, not once per event.
    if (pendingScroll_) pendingScroll_->cancel();
    int index = s->index;
    pendingScroll_ =
        p_.scheduler.postMainAfter(Scheduler::Seconds(0.35), guarded([this, index] { rescan({index}); }));
}

void SearchController::pointAtCurrent(bool click) {
    if (current_ >= matchCount() || matches_[current_].boxes.empty()) return;
    // Taken before hide(), so that the point does not depend on what closing does to the matches.
    Point p = centre(matches_[current_].boxes.front());
    hide();
    p_.input.movePointer(p);
    if (click) {
        Input& input = p_.input;
        Scheduler& scheduler = p_.scheduler;
        // The click follows 0.15 s after hiding and moving the pointer, on the same queue as the
        // wheel clicks.
        p_.scheduler.postMainAfter(Scheduler::Seconds(0.15), guarded([&scheduler, &input, p] {
                                       scheduler.postSerial(Queues::input, [&input, p] { input.click(p); });
                                   }));
    }
}

// Boxes are not needed here, so this also works for a match without a place on the screen. The
// whole line is copied, not just the matched part.
void SearchController::copyCurrentLine() {
    if (current_ >= matchCount()) return;
    p_.clipboard.setText(matches_[current_].line->text());
    notice_ = L("Line copied");
    refresh();
}

// ---- Copying the screen's text

std::string SearchController::readingOrderText(std::vector<TextLinePtr> lines,
                                               const std::vector<WindowInfo>& windows) {
    // Each line belongs to the front-most window holding its centre, or to its display's desktop.
    struct Group {
        // Where the group stands among the others, taken from the window's top left corner.
        ReadingKey key;
        std::vector<TextLinePtr> lines;
    };
    std::vector<Group> groups;
    std::map<std::pair<long, int>, std::size_t> groupOf;  // (window, or −1 with the display) → group
    constexpr double cornerRow = 24;                      // corners this close read as one row
    for (const TextLinePtr& line : lines) {
        const Point c{line->box().midX(), line->box().midY()};
        const WindowInfo* w = windowAt(windows, c);
        // The position in `windows` serves as the window's id, which requires windowAt() to return
        // a pointer into that vector.
        const long wi = w ? static_cast<long>(w - windows.data()) : -1;
        // The display counts for desktop lines only, so a window across two displays stays one
        // group: window 2 gives (2, 0), the desktop of display 1 gives (−1, 1).
        const auto id = std::make_pair(wi, w ? 0 : line->screen());
        auto it = groupOf.find(id);
        if (it == groupOf.end()) {
            // The infinite corner puts a desktop above and to the left of any window on its
            // display.
            ReadingKey key = w ? ReadingKey{line->screen(), w->frame.maxY(), cornerRow, w->frame.minX()}
                               : ReadingKey{line->screen(), std::numeric_limits<double>::infinity(),
                                            cornerRow, -std::numeric_limits<double>::infinity()};
            it = groupOf.emplace(id, groups.size()).first;
            groups.push_back({key, {}});
        }
        Group& g = groups[it->second];
        // A window across displays is placed with the lowest display number among its lines.
        g.key.screen = std::min(g.key.screen, line->screen());
        g.lines.push_back(line);
    }
    std::vector<ReadingKey> groupKeys;
    for (const Group& g : groups) groupKeys.push_back(g.key);
    std::string text;
    bool first = true;
    // Groups are ordered first and lines within each afterwards, so windows side by side are not
    // mixed line by line.
    for (std::size_t gi : readingOrder(groupKeys)) {
        const std::vector<TextLinePtr>& part = groups[gi].lines;
        std::vector<ReadingKey> keys;
        for (const TextLinePtr& l : part) keys.push_back(readingKey(*l));
        for (std::size_t k : readingOrder(keys)) {
            // The break goes before each line but the first, so the text has none at its end and
            // no lines give an empty string.
            if (!first) text += '\n';
            first = false;
            text += part[k]->text();
        }
    }
    return text;
}

// Takes only lines recognised from the image. They are moved along to the capture queue, which
// reads the window list, and back to the main queue for the clipboard.
void SearchController::copyAllText() {
    std::vector<TextLinePtr> lines;
    for (const TextLinePtr& line : index_->lines())
        if (line->source() == TextLine::Source::ocr) lines.push_back(line);
    auto copy = guarded([this](std::vector<TextLinePtr> lines, std::vector<WindowInfo> windows) {
        p_.clipboard.setText(readingOrderText(std::move(lines), windows));
        notice_ = L("Text copied");
        refresh();
    });
    if (!p_.windows) {
        // With no windows every line belongs to its display's desktop, so the text is ordered by
        // display and position alone.
        copy(std::move(lines), std::vector<WindowInfo>{});
        return;
    }
    Scheduler& scheduler = p_.scheduler;
    WindowList& list = *p_.windows;
    scheduler.postSerial(Queues::capture, [&scheduler, &list, lines = std::move(lines), copy]() mutable {
        auto windows = list.windows();
        scheduler.postMain([copy, lines = std::move(lines), windows = std::move(windows)]() mutable {
            copy(std::move(lines), std::move(windows));
        });
    });
}

// ---- Browser tabs

void SearchController::searchChrome() {
    if (!settings_.searchChromeTabs() || !p_.browser) {
        chromeTabs_.clear();
        return;
    }
    // White space but not line breaks is trimmed.
    std::string query = p_.bar.text();
    const char* blanks = " \t\v\f";
    std::size_t b = query.find_first_not_of(blanks);
    // A query of blanks alone becomes empty. For a tab, a blank, \"foo bar\" and a blank, b is 2
    // and the last kept position is 8, so 8 − 2 + 1 = 7 characters remain.
    query = b == std::string::npos ? std::string() : query.substr(b, query.find_last_not_of(blanks) - b + 1);
    // Raised before the test for an empty query, so that clearing the field also invalidates
    // requests and replies still on their way.
    int gen = ++chromeGeneration_;
    int session = sessionID_;
    MatchOptions options = settings_.matchOptions<MatchOptions>();
    if (query.empty()) {
        chromeTabs_.clear();
        layoutResults();
        return;
    }
    Scheduler& scheduler = p_.scheduler;
    BrowserTabs& browser = *p_.browser;
    auto apply = guarded([this, gen, session](BrowserTabsResult result) {
        // Replies can arrive after the query or the session has changed and must not replace the
        // newer list.
        if (gen != chromeGeneration_ || session != sessionID_) return;
        chromeConnected_ = result.connected;
        chromeTabs_ = std::move(result.tabs);
        layoutResults();
        refresh();
    });
    // The generation is checked on the main queue before the request goes out, so fast typing
    // sends only the query that stays in the field.
    scheduler.postMainAfter(
        Scheduler::Seconds(0.08), guarded([this, gen, query, options, &scheduler, &browser, apply] {
            if (gen != chromeGeneration_) return;
            scheduler.postSerial(Queues::browser, [&scheduler, &browser, query, options, apply] {
                // Runs on the browser queue with copies of the query and options, so typing
                // meanwhile does not affect it.
                BrowserTabsResult result = browser.search(query, options.wordStart, options.caseSensitive);
                scheduler.postMain(
                    [apply, result = std::move(result)]() mutable { apply(std::move(result)); });
            });
        }));
}

}  // namespace zendrik
