#include <algorithm>
#include <cmath>

#include "base/l10n.h"
#include "session/search_controller.h"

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
    if (keepPosition && userMoved_ && current_ < matchCount() && !matches_[current_].boxes.empty())
        anchor = matches_[current_].boxes.front();

    matches_ =
        Matcher::find(p_.bar.text(), *index_, settings_.fuzzy(), settings_.matchOptions<MatchOptions>());

    current_ = 0;
    if (anchor) {
        Point a = centre(*anchor);
        double best = std::numeric_limits<double>::infinity();
        for (int i = 0; i < matchCount(); ++i) {
            if (matches_[i].boxes.empty()) continue;
            double d = distance(centre(matches_[i].boxes.front()), a);
            if (d < best) {
                best = d;
                current_ = i;
            }
        }
    } else {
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
        lastCurrent_.reset();
    }

    for (auto& [screen, window] : highlightWindows_) {
        if (scrolledScreens_.count(screen)) {
            window->show({}, {}, false);
            continue;
        }
        window->show(ordinary[screen], currentBoxes[screen], popScreen == screen);
    }
}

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
        current_ = ((current_ + delta) % n + n) % n;
        refresh();
        return;
    }
    std::vector<int> rows = shortcutRows();
    if (!rows.empty()) openRow(rows.front());
}

void SearchController::scrollOn(int direction) {
    bool enabled = settings_.scrollToContinue();
    if (!enabled || !p_.ax.isTrusted()) {
        if (enabled)
            notice_ = L("Allow Accessibility to scroll");
        else
            notice_.reset();
        refresh();
        return;
    }
    userMoved_ = true;
    if (current_ < matchCount() && !matches_[current_].boxes.empty()) {
        if (const ScreenInfo* s = screenWithIndex(matches_[current_].screen)) {
            scrollPage(direction, *s, centre(matches_[current_].boxes.front()));
            return;
        }
    }
    if (screens_.empty()) return;
    Point pointer = p_.displays.pointerLocation();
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

void SearchController::scrollPage(int direction, const ScreenInfo& screen, Point at) {
    double h = screen.frame.height;
    scrollBy(p_.input, at, direction > 0 ? -0.6 * h : 0.6 * h);
    lastScrollAt_ = p_.scheduler.now();
    clearHighlights(screen.index);
    notice_ = L("Scrolling…");
    refresh();
    advanceAfterScan_ = Advance{direction, screen.index};
    if (pendingScroll_) pendingScroll_->cancel();
    int index = screen.index;
    pendingScroll_ =
        p_.scheduler.postMainAfter(Scheduler::Seconds(0.35), guarded([this, index] { rescan({index}); }));
}

void SearchController::chooseAfterPageScroll() {
    Advance advance = *advanceAfterScan_;
    advanceAfterScan_.reset();
    const ScreenInfo* s = screenWithIndex(advance.screen);
    if (!s) return;
    std::vector<int> candidates;
    for (int i = 0; i < matchCount(); ++i)
        if (matches_[i].screen == advance.screen && !matches_[i].boxes.empty()) candidates.push_back(i);
    auto fromTop = [s, this](int i) {
        return (s->frame.maxY() - matches_[i].boxes.front().midY()) / s->frame.height;
    };
    std::optional<int> found;
    if (advance.direction > 0) {
        for (int i : candidates)
            if (fromTop(i) >= 0.3) {
                found = i;
                break;
            }
    } else {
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
        notice_ = L("No more matches");
    }
    refresh();
}

void SearchController::userScrolled() {
    // A wheel event delivered after the session closed has nothing to rescan.
    if (!isActive_) return;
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
    if (pendingScroll_) pendingScroll_->cancel();
    int index = s->index;
    pendingScroll_ =
        p_.scheduler.postMainAfter(Scheduler::Seconds(0.35), guarded([this, index] { rescan({index}); }));
}

void SearchController::pointAtCurrent(bool click) {
    if (current_ >= matchCount() || matches_[current_].boxes.empty()) return;
    Point p = centre(matches_[current_].boxes.front());
    hide();
    p_.input.movePointer(p);
    if (click && p_.ax.isTrusted()) {
        Input& input = p_.input;
        p_.scheduler.postMainAfter(Scheduler::Seconds(0.15), guarded([&input, p] { input.click(p); }));
    }
}

void SearchController::copyCurrentLine() {
    if (current_ >= matchCount()) return;
    p_.clipboard.setText(matches_[current_].line->text());
    notice_ = L("Line copied");
    refresh();
}

// ---- Copying the screen's text

std::string SearchController::readingOrderText(std::vector<TextLinePtr> lines) {
    std::stable_sort(lines.begin(), lines.end(), [](const TextLinePtr& a, const TextLinePtr& b) {
        if (a->screen() != b->screen()) return a->screen() < b->screen();
        double d = std::abs(a->box().midY() - b->box().midY());
        double h = std::min(std::abs(a->box().height), std::abs(b->box().height));
        if (d > h * 0.5) return a->box().midY() > b->box().midY();
        return a->box().minX() < b->box().minX();
    });
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) text += '\n';
        text += lines[i]->text();
    }
    return text;
}

void SearchController::copyAllText() {
    std::vector<TextLinePtr> lines;
    for (const TextLinePtr& line : index_->lines())
        if (line->source() == TextLine::Source::ocr) lines.push_back(line);
    p_.clipboard.setText(readingOrderText(std::move(lines)));
    notice_ = L("Text copied");
    refresh();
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
    query = b == std::string::npos ? std::string() : query.substr(b, query.find_last_not_of(blanks) - b + 1);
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
                BrowserTabsResult result = browser.search(query, options.wordStart, options.caseSensitive);
                scheduler.postMain(
                    [apply, result = std::move(result)]() mutable { apply(std::move(result)); });
            });
        }));
}

}  // namespace zendrik
