#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/image.h"
#include "base/scheduler.h"
#include "otherwindows/offscreen_window.h"
#include "otherwindows/window_ports.h"
#include "preview/preview_view.h"
#include "screen/screen_info.h"
#include "session/ports/browser_tabs.h"

namespace zendrik {

class OtherWindows;

// The icons of the location line. Both are asked on the main thread, whenever a location is shown,
// and should answer from a cache (the result list keeps the same icons for its rows).
struct PreviewIcons {
    // The icon of the application that owns the window, alpha not premultiplied; none when the
    // desktop knows none.
    std::function<ImagePtr(std::int64_t pid, std::uint32_t windowID)> application;
    // The browser's icon; none when no browser icon is installed.
    std::function<ImagePtr()> browser;
};

// The query a preview is made for: the field's text as typed and the match options.
struct PreviewQuery {
    std::string text;
    MatchOptions options;
};

// Decides what the preview view shows and fetches what it needs: a magnified part of a display's
// last capture for a match on screen; the text around a match in another window, then a fresh
// picture of that window when it has one; the text around a match in a browser tab, refined by the
// browser's details. Every preview has a key; slow work starts 0.08 s after a subject was chosen,
// off the main thread, and its result is shown only while its key is still the one wanted (and
// dropped entirely once the session it was started for has ended). Main thread only.
class PreviewSources {
  public:
    static constexpr double fetchDelay = 0.08;         // seconds before a picture or details are fetched
    static constexpr std::size_t maxWindowImages = 4;  // window pictures kept per session

    struct Ports {
        Scheduler& scheduler;
        OtherWindows* otherWindows = nullptr;  // none: windows show their text only
        BrowserTabs* browser = nullptr;        // none: tabs show their snippet only
        // Every window front to back, for what covers a covered window; asked on the capture queue
        // once per session (it is copied into the job). Empty: covered windows say "Covered window".
        std::function<std::optional<std::vector<ListedWindow>>()> windowList;
        std::int64_t ownPid = -1;  // this process: its windows cover nothing
        PreviewIcons icons;        // empty functions: no icons
    };

    explicit PreviewSources(Ports ports);
    ~PreviewSources();
    PreviewSources(const PreviewSources&) = delete;
    PreviewSources& operator=(const PreviewSources&) = delete;

    // Where previews are shown; none: nothing is shown (the keys and caches still follow).
    void setView(PreviewView* view);

    // Forgets the session's previews: the delayed fetch is cancelled, the key emptied, the window
    // pictures, tab details and the window list dropped (site icons stay), the view cleared.
    // Whatever is still being fetched is dropped when it arrives. Called when a session opens
    // and when it closes.
    void reset();

    // A match on screen: the display's capture magnified around its boxes (global points), no
    // location. Nothing changes without a capture.
    void showScreenMatch(const ImagePtr& capture, const ScreenInfo& screen, const std::vector<Rect>& boxes);
    // A match in a covered window or a window on another desktop.
    void previewWindow(const OffscreenMatch& match, bool covered, const PreviewQuery& query);
    // A match in a browser tab.
    void previewTab(const BrowserTab& tab, const PreviewQuery& query);
    // Nothing to preview: the key emptied and the view cleared.
    void clear();

    const std::string& previewKey() const { return previewKey_; }
    bool hasPendingFetch() const { return pending_ && !pending_->isCancelled(); }
    // Something is on the view (cleared by clear() and reset()).
    bool showing() const { return shown_.has_value(); }
    const std::vector<std::pair<std::uint32_t, ImagePtr>>& windowImages() const { return windowImages_; }
    const std::map<std::string, BrowserTabDetails>& tabDetails() const { return tabDetails_; }
    const std::map<std::string, ImagePtr>& siteIcons() const { return siteIcons_; }

    // ---- The pieces, for tests
    static std::string windowKey(const OffscreenMatch& match, const PreviewQuery& query);
    static std::string tabKey(const BrowserTab& tab, const PreviewQuery& query);
    // "behind %@" with the owner of the front-most window over `window` (`list` front to back),
    // skipping this process's windows, windows off screen, on another layer than 0 or invisible;
    // "Covered window" when none qualifies or it has no name.
    static std::string coveredSuffix(const std::vector<ListedWindow>& list, const OffscreenWindow& window,
                                     std::int64_t ownPid);
    // "App – Title · suffix".
    static std::string windowLocationText(const OffscreenWindow& window, const std::string& suffix);
    // "host · Window 2 · Tab 3 of 5 · sleeping" (known parts only; "Chrome" without a host).
    static std::string tabLocationText(const BrowserTab& tab);
    // The host of a URL, "" when it has none.
    static std::string urlHost(std::string_view url);
    // The window's lines from the one before the first matching line to the one after it; the
    // match's snippet when there are none.
    static std::string windowText(const OffscreenMatch& match);
    // The picture of a window with the match outlined, in the window's own points (origin at its
    // bottom-left); none without the match's box or a window size.
    static std::optional<PreviewView::Picture> windowPicture(const ImagePtr& image,
                                                             const OffscreenMatch& match);

  private:
    // What the view shows for the current key, to show again when an icon or the window list
    // arrives.
    struct Shown {
        std::optional<PreviewView::Location> location;
        PreviewView::Body body;
    };
    struct WindowSubject;
    void show(std::optional<PreviewView::Location> location, PreviewView::Body body);
    void cancelPending();
    std::optional<PreviewView::Location> windowLocation(const WindowSubject& subject) const;
    void fetchWindowList();
    void windowListArrived(int epoch, std::optional<std::vector<ListedWindow>> list);
    void windowPictureArrived(int epoch, const std::shared_ptr<const WindowSubject>& subject, ImagePtr image);
    ImagePtr tabIcon(const std::string& host, const BrowserTabDetails* details);
    void tabDetailsArrived(int epoch, const std::string& key, const std::string& host, const BrowserTab& tab,
                           const PreviewQuery& query, std::optional<BrowserTabDetails> details);
    template <class F>
    auto guarded(F f) {
        return [weak = std::weak_ptr<bool>(life_), f = std::move(f)](auto&&... args) mutable {
            if (weak.lock()) f(std::forward<decltype(args)>(args)...);
        };
    }

    Ports p_;
    PreviewView* view_ = nullptr;
    std::shared_ptr<bool> life_ = std::make_shared<bool>(true);

    int epoch_ = 0;  // one per session: results of an earlier one are dropped
    std::string previewKey_;
    WorkItemPtr pending_;
    std::shared_ptr<const WindowSubject> windowSubject_;  // the window being previewed, if any
    std::optional<Shown> shown_;
    std::vector<std::pair<std::uint32_t, ImagePtr>> windowImages_;  // oldest first
    std::map<std::string, BrowserTabDetails> tabDetails_;
    std::map<std::string, ImagePtr> siteIcons_;            // by host, for the life of the controller
    std::optional<std::vector<ListedWindow>> windowList_;  // front to back, taken once per session
    bool windowListAsked_ = false;
};

}  // namespace zendrik
