/*
 * Decides what the preview shows for a selected match on the screen, in another window or in a
 * browser tab. Window and tab previews show at once what is at hand, text or a cached result, and
 * a slower fetch may replace it later. Such a fetch waits on the main thread, works on a serial
 * queue and posts its result back to the main thread, where the state is changed. previewKey_
 * names the subject now wanted and epoch_ the current session; late results are checked against
 * both. reset() begins a new session, while clear() only empties the preview and keeps the caches.
 */
#include "preview/preview_sources.h"

#include <algorithm>

#include "base/l10n.h"
#include "base/log.h"
#include "otherwindows/other_windows.h"

namespace zendrik {

namespace {

// Goes into the preview keys, so switching an option makes a new subject, for example "start,case"
// after "start".
std::string optionsText(const MatchOptions& o) {
    return std::string(o.wordStart ? "start" : "contains") + (o.caseSensitive ? ",case" : "");
}

// White space but not line breaks trimmed, as the browser search is asked.
std::string trimmedForBrowser(const std::string& text) {
    const char* blanks = " \t\v\f";
    const std::size_t b = text.find_first_not_of(blanks);
    // Text of blanks alone gives an empty string. Past this check a non-blank character exists, so
    // the search from the end must find one too.
    if (b == std::string::npos) return {};
    return text.substr(b, text.find_last_not_of(blanks) - b + 1);
}

}  // namespace

// The window match being previewed, shared as const with the fetch jobs so that it outlives a
// change of selection. When covered is false the window is presented as being on another desktop.
struct PreviewSources::WindowSubject {
    OffscreenMatch match;
    bool covered = false;
    PreviewQuery query;
    std::string key;
};

PreviewSources::PreviewSources(Ports ports) : p_(ports) {}

PreviewSources::~PreviewSources() {
    life_.reset();
    cancelPending();
}

// Takes effect from the next show() or clear(); what is already shown is not sent again. Null is
// allowed, as both check for it.
void PreviewSources::setView(PreviewView* view) {
    view_ = view;
}

// ---- Keys and texts

std::string PreviewSources::windowKey(const OffscreenMatch& m, const PreviewQuery& q) {
    std::string line;
    if (m.window && m.firstLine >= 0 && static_cast<std::size_t>(m.firstLine) < m.window->lines.size())
        line = m.window->lines[static_cast<std::size_t>(m.firstLine)];
    return "window|" + std::to_string(m.window ? m.window->windowID : 0) + "|" + std::to_string(m.firstLine) +
           ":" + line + "|" + q.text + "|" + optionsText(q.options);
}

// Also the key of tabDetails_, so details fetched once serve the same tab, text and options until
// reset().
std::string PreviewSources::tabKey(const BrowserTab& tab, const PreviewQuery& q) {
    return "tab|" + std::to_string(tab.tabId) + "|" + q.text + "|" + optionsText(q.options);
}

std::string PreviewSources::coveredSuffix(const std::vector<ListedWindow>& list,
                                          const OffscreenWindow& window, std::int64_t ownPid) {
    // The list is read from the front: whatever comes before the window itself is above it, and
    // the first entry that overlaps it gives the name. Reaching the window first ends the search
    // with the general text.
    for (const ListedWindow& w : list) {
        if (w.windowID == window.windowID) break;
        // Our own bar and overlays, panels and windows kept above or below, invisible windows and
        // those not on this desktop cover nothing the user would name.
        if (w.pid == ownPid || w.layer != 0 || !(w.alpha > 0) || !w.onScreen) continue;
        if (!w.bounds.intersects(window.frame)) continue;
        // A covering window without a name ends the search, as naming one further back would point
        // at the wrong application.
        if (w.appName.empty()) break;
        return L("behind %@", w.appName);
    }
    return L("Covered window");
}

std::string PreviewSources::windowLocationText(const OffscreenWindow& window, const std::string& suffix) {
    std::string text = window.appName;
    if (!window.title.empty()) text += " – " + window.title;
    return text + " · " + suffix;
}

std::string PreviewSources::urlHost(std::string_view url) {
    // Cuts the host out of a URL in an order that matters: the path, query and fragment go first,
    // so that an '@' or ':' inside them is not taken for user details or a port. Text without
    // "://" gives an empty host.
    const std::size_t scheme = url.find("://");
    if (scheme == std::string_view::npos) return {};
    std::string_view rest = url.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
    // A bracketed IPv6 host has colons of its own, so it is returned with its brackets before the
    // port is cut at the first colon. Without a closing bracket there is no host.
    if (rest.starts_with('[')) {
        const std::size_t close = rest.find(']');
        return close == std::string_view::npos ? std::string() : std::string(rest.substr(0, close + 1));
    }
    return std::string(rest.substr(0, rest.find(':')));
}

std::string PreviewSources::tabLocationText(const BrowserTab& tab) {
    const std::string host = urlHost(tab.url);
    std::vector<std::string> parts{host.empty() ? L("Chrome") : host};
    if (tab.windowNumber) parts.push_back(L("Window %d", *tab.windowNumber));
    // The index counts from 0: index 2 of 9 tabs reads "Tab 3 of 9".
    if (tab.index && tab.tabCount) parts.push_back(L("Tab %d of %d", *tab.index + 1, *tab.tabCount));
    if (tab.sleeping) parts.push_back(L("sleeping"));
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : " · ") + part;
    return text;
}

std::string PreviewSources::windowText(const OffscreenMatch& m) {
    if (!m.window) return m.snippet;
    const auto& lines = m.window->lines;
    const long n = static_cast<long>(lines.size());
    const long from = std::max<long>(m.firstLine - 1, 0);
    const long to = std::min<long>(m.firstLine + 1, n - 1);
    if (from > to) return m.snippet;
    std::string text;
    for (long i = from; i <= to; ++i) {
        if (i > from) text += '\n';
        text += lines[static_cast<std::size_t>(i)];
    }
    return text;
}

std::optional<PreviewView::Picture> PreviewSources::windowPicture(const ImagePtr& image,
                                                                  const OffscreenMatch& m) {
    if (!image || image->isEmpty() || !m.window) return std::nullopt;
    // The box comes as fractions of the window measured from its top, hence the flip below. In a
    // window 800 high, a box with maxY 0.25 and height 0.05 starts 800 * 0.75 = 600 above the
    // bottom and is 40 high. The frame starts at 0, 0 because the picture holds this one window.
    const std::optional<Rect> r = OtherWindows::box(*m.window, m.firstLine, m.firstRange);
    if (!r) return std::nullopt;
    const double w = m.window->frame.width, h = m.window->frame.height;
    if (!(w > 0) || !(h > 0)) return std::nullopt;
    // The box in window points with the origin at the window's bottom-left, as the loupe expects.
    return PreviewView::Picture{image,
                                Rect(0, 0, w, h),
                                image->width / w,
                                {Rect(w * r->minX(), h * (1 - r->maxY()), w * r->width, h * r->height)}};
}

// ---- Subjects

void PreviewSources::show(std::optional<PreviewView::Location> location, PreviewView::Body body) {
    if (debugLogging()) {
        std::string line = "Zendrik preview: ";
        if (const auto* picture = std::get_if<PreviewView::Picture>(&body)) {
            line += "picture " + std::to_string(picture->image ? picture->image->width : 0) + "x" +
                    std::to_string(picture->image ? picture->image->height : 0);
        } else {
            // Cut to 200 bytes, with line breaks turned into spaces, to keep the log entry on one
            // short line.
            std::string text = std::get<PreviewView::Text>(body).text.substr(0, 200);
            std::replace(text.begin(), text.end(), '\n', ' ');
            line += "text \"" + text + "\"";
        }
        if (location) line += " | " + location->text;
        logDebug(line);
    }
    // Kept even without a view: windowListArrived() needs the body again to show it under a new
    // location.
    shown_ = Shown{std::move(location), std::move(body)};
    if (view_) view_->show(shown_->location, shown_->body);
}

// pending_ covers only the delayed first step. Work that has already moved on to a serial queue
// still runs, and its result is sorted out by epoch and key on arrival.
void PreviewSources::cancelPending() {
    if (pending_) pending_->cancel();
    pending_.reset();
}

void PreviewSources::clear() {
    // With an empty key, a result still on its way no longer matches and cannot fill the emptied
    // view. It may still enter the caches, since the epoch stays the same.
    previewKey_.clear();
    cancelPending();
    windowSubject_.reset();
    shown_.reset();
    if (view_) view_->clear();
}

void PreviewSources::reset() {
    // Results asked for before this point carry the old number and are dropped on arrival, so they
    // cannot refill the caches emptied below. siteIcons_ is left alone and serves the next session
    // too.
    ++epoch_;
    clear();
    windowImages_.clear();
    tabDetails_.clear();
    windowList_.reset();
    windowListAsked_ = false;
}

void PreviewSources::showScreenMatch(const ImagePtr& capture, const ScreenInfo& screen,
                                     const std::vector<Rect>& boxes) {
    if (!capture) return;
    // A screen match has no key of its own. Emptying it keeps late window and tab results from
    // replacing the capture, and lets the same window or tab be previewed again afterwards.
    previewKey_.clear();
    cancelPending();
    windowSubject_.reset();
    show(std::nullopt, PreviewView::Picture{capture, screen.frame, screen.scale, boxes});
}

// ---- Windows

std::optional<PreviewView::Location> PreviewSources::windowLocation(const WindowSubject& s) const {
    const OffscreenWindow& w = *s.match.window;
    std::string suffix;
    // Only a covered window needs the window list. Until that list arrives the general text stands
    // in, and windowListArrived() builds the location anew.
    if (!s.covered)
        suffix = L("On another desktop");
    else if (windowList_)
        suffix = coveredSuffix(*windowList_, w, p_.ownPid);
    else
        suffix = L("Covered window");
    ImagePtr icon = p_.icons.application ? p_.icons.application(w.pid, w.windowID) : nullptr;
    return PreviewView::Location{icon, windowLocationText(w, suffix)};
}

void PreviewSources::previewWindow(const OffscreenMatch& match, bool covered, const PreviewQuery& query) {
    if (!match.window) return;
    std::string key = windowKey(match, query);
    // Selecting the same subject again must not restart the delay or replace a picture that has
    // already arrived with text.
    if (key == previewKey_) return;
    previewKey_ = key;
    cancelPending();
    auto subject =
        std::make_shared<const WindowSubject>(WindowSubject{match, covered, query, std::move(key)});
    windowSubject_ = subject;
    const OffscreenWindow& window = *match.window;

    std::optional<PreviewView::Location> location = windowLocation(*subject);
    std::optional<PreviewView::Picture> picture;
    // Pictures are cached by window, not by match, so moving to another match in the same window
    // shows the cached picture at once with the new box.
    for (const auto& [id, image] : windowImages_)
        if (id == window.windowID) picture = windowPicture(image, match);
    if (picture)
        show(location, *picture);
    else
        show(location,
             PreviewView::Text{windowText(match), query.text, window.recognised(), query.options, {}});
    // Asked for after show() and after windowSubject_ is set, as the arriving list needs both to
    // correct the location.
    if (covered) fetchWindowList();
    // A cached picture is not taken again in the same session, and a window without line boxes
    // stays with its text.
    if (picture || !window.lineBoxes || !p_.otherWindows) return;

    // A fresh picture, once the selection has rested on the window for a moment.
    Scheduler& scheduler = p_.scheduler;
    // The jobs below hold the scheduler and this port by reference, so both must outlive any job
    // still queued.
    OtherWindows& others = *p_.otherWindows;
    const int epoch = epoch_;
    auto arrived = guarded(
        [this, epoch, subject](ImagePtr image) { windowPictureArrived(epoch, subject, std::move(image)); });
    // Moving on within the delay cancels the job before any capture is made. The image then
    // returns through the main thread, because the cache and keys it touches have no lock.
    pending_ = scheduler.postMainAfter(Scheduler::Seconds(fetchDelay), [&scheduler, &others, subject,
                                                                        arrived] {
        scheduler.postSerial(Queues::capture, [&scheduler, &others, subject, arrived] {
            ImagePtr image = others.capture(*subject->match.window);
            scheduler.postMain([arrived, image = std::move(image)]() mutable { arrived(std::move(image)); });
        });
    });
}

void PreviewSources::windowPictureArrived(int epoch, const std::shared_ptr<const WindowSubject>& subject,
                                          ImagePtr image) {
    // Without an image the text already shown stays.
    if (epoch != epoch_ || !image) return;
    const std::uint32_t id = subject->match.window->windowID;
    // Removing the old entry and adding the new one at the end keeps the list in order of arrival,
    // so the first entry is the one to drop. With windows 3, 5, 7 cached, a fresh picture of 3
    // gives 5, 7, 3, and 5 goes next.
    std::erase_if(windowImages_, [id](const auto& entry) { return entry.first == id; });
    windowImages_.emplace_back(id, image);
    if (windowImages_.size() > maxWindowImages) windowImages_.erase(windowImages_.begin());
    // Checked after caching: a picture that comes too late for its own selection still serves the
    // next match in that window.
    if (previewKey_ != subject->key) return;
    if (std::optional<PreviewView::Picture> picture = windowPicture(image, subject->match))
        show(windowLocation(*subject), *picture);
}

void PreviewSources::fetchWindowList() {
    // Asked for at most once a session. The flag stays set while the answer is on its way, so
    // selecting several covered windows in a row starts one request.
    if (!p_.windowList || windowList_ || windowListAsked_) return;
    windowListAsked_ = true;
    Scheduler& scheduler = p_.scheduler;
    const int epoch = epoch_;
    auto arrived = guarded([this, epoch](std::optional<std::vector<ListedWindow>> list) {
        windowListArrived(epoch, std::move(list));
    });
    scheduler.postSerial(Queues::capture, [&scheduler, windows = p_.windowList, arrived] {
        std::optional<std::vector<ListedWindow>> list = windows();
        scheduler.postMain([arrived, list = std::move(list)]() mutable { arrived(std::move(list)); });
    });
}

void PreviewSources::windowListArrived(int epoch, std::optional<std::vector<ListedWindow>> list) {
    if (epoch != epoch_) return;
    // A list that could not be had names no window: the suffix stays "Covered window".
    windowList_ = list ? std::move(*list) : std::vector<ListedWindow>{};
    // The list is stored in any case, but the location is corrected only while a window is still
    // the subject. After a tab or screen match windowSubject_ is empty.
    if (!windowSubject_ || windowSubject_->key != previewKey_ || !shown_) return;
    std::optional<PreviewView::Location> location = windowLocation(*windowSubject_);
    // Reuses the body now shown, so a picture that came before the list is kept, and an unchanged
    // location causes no second drawing.
    if (location != shown_->location) show(std::move(location), shown_->body);
}

// ---- Browser tabs

ImagePtr PreviewSources::tabIcon(const std::string& host, const BrowserTabDetails* details) {
    // The tab's own icon goes first, then the one last seen for its host, then the browser's.
    if (details && details->favicon) return details->favicon;
    if (auto it = siteIcons_.find(host); it != siteIcons_.end() && it->second) return it->second;
    return p_.icons.browser ? p_.icons.browser() : nullptr;
}

void PreviewSources::previewTab(const BrowserTab& tab, const PreviewQuery& query) {
    std::string key = tabKey(tab, query);
    if (key == previewKey_) return;
    previewKey_ = key;
    cancelPending();
    windowSubject_.reset();
    const std::string host = urlHost(tab.url);
    const std::string where = tabLocationText(tab);

    // Details from earlier in the session are shown directly, with neither delay nor fetch.
    if (auto it = tabDetails_.find(key); it != tabDetails_.end()) {
        const BrowserTabDetails& d = it->second;
        show(PreviewView::Location{tabIcon(host, &d), where},
             PreviewView::Text{d.context.empty() ? tab.snippet : d.context, query.text, false, query.options,
                               d.positions});
        return;
    }
    show(PreviewView::Location{tabIcon(host, nullptr), where},
         PreviewView::Text{tab.snippet, query.text, false, query.options, {}});
    if (!p_.browser) return;

    Scheduler& scheduler = p_.scheduler;
    BrowserTabs& browser = *p_.browser;
    const int epoch = epoch_;
    auto arrived = guarded([this, epoch, key, host, tab, query](std::optional<BrowserTabDetails> details) {
        tabDetailsArrived(epoch, key, host, tab, query, std::move(details));
    });
    // Only the question to the browser is trimmed; the key and the shown text keep the query as
    // typed.
    const std::string asked = trimmedForBrowser(query.text);
    const MatchOptions options = query.options;
    // Same course as for window pictures: the delay can be cancelled, the browser is asked on a
    // serial queue, and the answer returns to the main thread. The tab is captured by value, as
    // the caller's reference may be gone by then.
    pending_ = scheduler.postMainAfter(Scheduler::Seconds(fetchDelay), [&scheduler, &browser, tab, asked,
                                                                        options, arrived] {
        scheduler.postSerial(Queues::browserDetails, [&scheduler, &browser, tab, asked, options, arrived] {
            std::optional<BrowserTabDetails> details =
                browser.details(tab, asked, options.wordStart, options.caseSensitive);
            scheduler.postMain(
                [arrived, details = std::move(details)]() mutable { arrived(std::move(details)); });
        });
    });
}

void PreviewSources::tabDetailsArrived(int epoch, const std::string& key, const std::string& host,
                                       const BrowserTab& tab, const PreviewQuery& query,
                                       std::optional<BrowserTabDetails> details) {
    // Details of a session that has ended change nothing, not even the caches.
    if (epoch != epoch_ || !details) return;
    // Stored before the key check, so a tab left too early shows its details at once when selected
    // again. From here on d is read, as the argument has been moved from.
    const BrowserTabDetails& d = tabDetails_[key] = std::move(*details);
    // Lets other tabs of the same host show this icon before their own details arrive. Tabs
    // without a host are left out, or they would all share one icon.
    if (d.favicon && !host.empty()) siteIcons_[host] = d.favicon;
    if (previewKey_ != key) return;
    show(PreviewView::Location{tabIcon(host, &d), tabLocationText(tab)},
         PreviewView::Text{d.context.empty() ? tab.snippet : d.context, query.text, false, query.options,
                           d.positions});
}

}  // namespace zendrik
