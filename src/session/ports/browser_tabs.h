#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/image.h"

namespace zendrik {

// One browser tab that holds the query, as the companion extension reported it.
struct BrowserTab {
    int tabId = 0;
    int windowId = 0;
    std::string title;
    std::string url;
    bool active = false;
    int count = 0;
    std::string snippet;
    std::string socket;  // the host socket whose reply listed the tab
    std::optional<int> index;
    std::optional<int> tabCount;
    std::optional<int> windowNumber;
    bool sleeping = false;
};

struct BrowserTabsResult {
    std::vector<BrowserTab> tabs;
    bool connected = false;  // at least one host answered
};

// What the preview shows of one tab, as the extension reported it.
struct BrowserTabDetails {
    std::string context;            // the text around the first match
    std::vector<double> positions;  // the matches' places along the page, 0 (top) to 1 (bottom)
    int count = 0;
    ImagePtr favicon;  // the site's icon, alpha not premultiplied; none when it has none
};

// The app's side of the browser bridge, as far as the session needs it.
class BrowserTabs {
  public:
    virtual ~BrowserTabs() = default;
    // Searches every connected browser's tabs for the trimmed query. Blocks for up to the bridge's
    // time-outs; called on a background worker 0.08 s after the last keystroke, never on the main
    // thread.
    virtual BrowserTabsResult search(const std::string& query, bool wordStart, bool caseSensitive) = 0;
    // Asks the tab's browser for the text around the query and the site's icon. Blocks for up to the
    // bridge's time-outs; called on the browser queue (Queues::browser) 0.08 s after the preview
    // chose the tab. Nothing when the browser does not answer (or the port has no browser).
    virtual std::optional<BrowserTabDetails> details(const BrowserTab& /*tab*/, const std::string& /*query*/,
                                                     bool /*wordStart*/, bool /*caseSensitive*/) {
        return std::nullopt;
    }
};

}  // namespace zendrik
