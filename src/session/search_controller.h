#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/geometry.h"
#include "preview/preview_sources.h"
#include "screen/screen_info.h"
#include "session/ports/session_ports.h"
#include "session/result_list.h"
#include "settings/settings.h"
#include "text/matcher.h"
#include "text/text_index.h"

namespace zendrik {

// Frames of the bar row for a content view of the given size, the status view's and the field's
// fitting sizes. The bar row is the top 52 points of the view.
BarFrames layoutBarFrames(Size bounds, Size statusFitting, double fieldFittingHeight);

// What is selected in the result list, as far as the footer's key hints tell them apart.
enum class FooterSelection {
    none,
    screenMatch,   // a match on screen
    recentSearch,  // a recent search
    other,         // a window, a browser tab, a "more" entry
};

// The footer's key hints for a selection, through L.
std::string footerHints(FooterSelection selection);

// Runs one search session at a time, from opening the bar to closing it: scans the displays,
// follows their changes, computes and draws the matches, and carries out the bar's commands.
// One instance lives as long as the app. Main thread only.
class SearchController final : public SessionEvents, public ResultsEvents {
  public:
    static constexpr Size barSize{540, 52};
    static constexpr double rowHeight = 46;

    explicit SearchController(SessionPorts ports, Settings& settings = Settings::shared());
    ~SearchController() override;
    SearchController(const SearchController&) = delete;
    SearchController& operator=(const SearchController&) = delete;

    // ---- Session
    // Opens a session, or, while one is open, brings the bar forward and rescans every display.
    void activate();
    // Closes the session and gives the keyboard back to the application that had it before;
    // nothing when none is open. `restoreFocus` false leaves the focus where it is (the user
    // clicked another window, which has it now).
    void hide(bool restoreFocus = true);
    bool isVisible() const { return isActive_; }
    // Told (main thread) each time a session opens (true) and closes (false).
    void setSessionObserver(std::function<void(bool open)> observer) {
        sessionObserver_ = std::move(observer);
    }
    // Puts the text into the field and searches it (demo mode, recent searches).
    void setQuery(const std::string& text);
    int matchCount() const { return static_cast<int>(matches_.size()); }
    const std::string& statusText() const { return statusText_; }
    // Brings highlights, status line, bar layout and preview up to date.
    void refresh();
    // Lays the bar row out in the panel; nothing before the panel exists.
    void layoutBar();
    void setPanelFrame(const Rect& frame, bool animated);

    // ---- Views' events
    void textDidChange() override;
    bool doCommand(FieldCommand command, KeyModifiers modifiers) override;
    bool performShortcut(const std::string& key, KeyModifiers modifiers) override;
    void panelDidResignKey() override;
    void statusClicked() override;
    void optionsPressed() override;

    // ---- Scans
    void rescanAll();
    void rescan(const std::vector<int>& screens);
    void rebuild();
    void scanFinished(int screen);
    void collectAccessibilityText();
    // The recognised lines now on screen, lower-cased and trimmed.
    std::set<std::string> visibleLineSet() const;

    // ---- Live updates
    void screenChanged(int screen, Rect region);
    void scheduleLiveRescan(int screen);
    void rescanBand(int screen, Rect region);

    // ---- Matches
    void updateMatches(bool keepPosition);

    // ---- Navigation and pointer actions
    void step(int delta);
    void scrollOn(int direction);
    void scrollPage(int direction, const ScreenInfo& screen, Point at);
    void userScrolled();
    void pointAtCurrent(bool click);
    void copyCurrentLine();

    // ---- Copying the screen's text
    // The lines' texts, one per line, no trailing line feed: grouped by the window they lie in (the
    // front-most window holding a line's centre; the lines on no window make one group per
    // display, first on it), the groups in reading order of the windows' top-left corners, the
    // lines of a group in reading order.
    static std::string readingOrderText(std::vector<TextLinePtr> lines,
                                        const std::vector<WindowInfo>& windows = {});
    void copyAllText();

    // ---- Browser tabs
    void searchChrome();

    // ---- Other windows (other_windows.cpp)
    // Recomputes offscreenMatches and coveredMatches for the query in the field.
    void findInOtherWindows();
    // Start the inventories of windows on other desktops and of covered windows for this session.
    void collectOffscreen();
    void collectCovered();
    // One line per reading of another desktop: "app | via screen | N lines".
    std::string offscreenSummary() const;

    // ---- Results list under the bar (result_list.cpp)
    // Builds the list from the session's state and, when anything visible changed, lays out the
    // area under the bar row and resizes the panel downwards.
    void layoutResults();
    std::vector<ListItem> buildListItems();
    // Selects an entry (none: no selection), shows its key hints in the footer, moves the current
    // highlight to a match on screen and, with `reveal`, scrolls the row into view.
    void selectRow(std::optional<int> row, bool reveal);
    bool hasListEntries() const;
    // The kind of the entry in `row`, for the footer; none for no row.
    FooterSelection footerSelection(std::optional<int> row) const;
    std::vector<int> selectableRows() const;
    // The window and tab entries, in list order: Ctrl+1 to Ctrl+9 open the first nine.
    std::vector<int> shortcutRows() const;
    bool hasSelectableRows() const;
    std::optional<int> selectedRow() const { return list_.selectedRow; }
    void openSelectedRow();
    // Runs the entry's action; nothing for an index no longer in the list.
    void openRow(int row);
    void moveSelection(int delta);
    void cycleScope(int delta);
    // Opens the entry with the numbered shortcut `shortcut` + 1.
    void openOffscreen(int shortcut);
    // Brings the match's window forward, then opens the bar again over it.
    void openOffscreenWindow(const OffscreenMatch& match);
    // Puts a recent search into the field and searches it as typing does.
    void useRecentSearch(const std::string& text);
    void expandAllSections();
    void updateStickyHeader();
    // ResultsEvents
    void rowClicked(int item) override;
    void scopeClicked(int segment) override;
    void listScrolled() override;

    // ---- Preview under the bar (preview.cpp)
    // The preview is on, the query is not blank and something matches (on screen, in other windows
    // or in browser tabs).
    bool previewWanted() const;
    // Whether the area under the bar holds the preview (set by each layout).
    bool previewShown() const { return previewShown_; }
    // Brings the preview up to date with the chosen entry or the current match: adds it to the area
    // or takes it away, then shows the subject (a selected "more" entry leaves it as it is).
    void updatePreview();
    // Forgets the session's previews (pending fetches, window pictures, tab details).
    void resetPreviewCache();
    // Switches the preview on or off (Ctrl+L, the options menu).
    void toggleLoupe();
    const PreviewSources& previewSources() const { return *preview_; }
    void showOptionsMenu() {}
    void updateOptionsIndicator();

    // ---- Read-outs for the diagnostic modes and tests
    struct Stats {
        int changes = 0;
        int scans = 0;
    };
    struct CurrentPlace {
        int screen = 0;
        Rect box;
    };
    int sessionID() const { return sessionID_; }
    int fadeToken() const { return fadeToken_; }
    const std::vector<ScreenInfo>& screens() const { return screens_; }
    const std::vector<Match>& matches() const { return matches_; }
    int current() const { return current_; }
    bool userMoved() const { return userMoved_; }
    const TextIndex& index() const { return *index_; }
    const std::map<int, ScreenOCR>& ocrLines() const { return ocrLines_; }
    const std::vector<TextLinePtr>& axLines() const { return axLines_; }
    const std::map<int, ImagePtr>& lastImages() const { return lastImages_; }
    bool hasScanned() const { return hasScanned_; }
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    const std::optional<std::string>& notice() const { return notice_; }
    const std::set<int>& scanning() const { return scanning_; }
    const std::set<int>& dirty() const { return dirty_; }
    const std::set<int>& pendingLive() const { return pendingLive_; }
    const std::map<int, Rect>& changedRegion() const { return changedRegion_; }
    int generation(int screen) const;
    int axGeneration() const { return axGeneration_; }
    const Stats& stats() const { return stats_; }
    double panelTop() const { return panelTop_; }
    const std::optional<RunningApp>& previousApp() const { return previousApp_; }
    const std::vector<BrowserTab>& chromeTabs() const { return chromeTabs_; }
    const OtherWindows::Readings& offscreen() const { return offscreen_; }
    const OtherWindows::Readings& covered() const { return covered_; }
    const std::vector<OffscreenMatch>& offscreenMatches() const { return offscreenMatches_; }
    const std::vector<OffscreenMatch>& coveredMatches() const { return coveredMatches_; }
    // Whether this session's inventories of other windows are still to start or to arrive.
    bool otherWindowsPending() const { return inventoriesWaiting_ || inventoriesRunning_ > 0; }
    bool chromeConnected() const { return chromeConnected_; }
    const std::vector<ListItem>& listItems() const { return list_.items; }
    Scope scope() const { return list_.session.scope; }
    const std::vector<Scope>& scopesWithResults() const { return list_.session.scopesWithResults; }
    const std::vector<std::string>& sectionOrder() const { return list_.session.sectionOrder; }
    const std::set<std::string>& expandedSections() const { return list_.session.expandedSections; }
    const std::optional<std::vector<std::string>>& listSignature() const { return list_.signature; }
    const std::optional<std::string>& selectedKey() const { return list_.selectedKey; }
    int chromeGeneration() const { return chromeGeneration_; }
    bool hasStatusAction() const { return statusAction_.has_value(); }
    const MatchOptions& appliedOptions() const { return appliedOptions_; }
    const std::optional<CurrentPlace>& lastCurrent() const { return lastCurrent_; }
    bool pageScrolling() const { return pageScroll_ != nullptr; }
    std::optional<double> wheelStep(const std::string& windowClass) const {
        auto it = wheelStep_.find(windowClass);
        return it == wheelStep_.end() ? std::nullopt : std::optional<double>(it->second);
    }

  private:
    enum class StatusAction { openScreenRecording, openAccessibility };
    struct ScanJob;
    struct PageScroll;

    void show();
    void settingsChanged();
    std::string composeStatus() const;
    std::string displayHint() const;
    void refreshHighlights();
    void chooseAfterPageScroll();
    const ScreenInfo* screenWithIndex(int index) const;
    bool isCurrentScan(int session, int screen, int gen) const;
    void onCaptured(const std::shared_ptr<ScanJob>& job, CaptureResult result);
    // The quick pass of a scan, for the capture to start with the image it took; `streamFrom`: the
    // pointer, for a scan that shows its regions as they are read, the one under it first.
    std::function<void(const ImagePtr&)> quickPass(const std::shared_ptr<ScanJob>& job,
                                                   std::optional<Point> streamFrom);
    void onQuickPart(const std::shared_ptr<ScanJob>& job, std::vector<TextLinePtr> lines);
    void onQuick(const std::shared_ptr<ScanJob>& job, std::vector<TextLinePtr> lines);
    void onDetailed(const std::shared_ptr<ScanJob>& job, std::vector<TextLinePtr> lines);
    void clearHighlights(int screen);
    // Other windows: clears their results when a session opens and starts the inventories once
    // the visible screen's first recognition is in; stopOtherWindows() lets a closed session's
    // inventories start no further readings.
    void startOtherWindows();
    void stopOtherWindows();
    void startWaitingInventories();
    // visibleLineSet() of the current index, made once per index.
    const std::set<std::string>& currentVisibleLines() const;
    // The steps of a page scroll (see navigation.cpp), each on the main queue.
    bool isCurrentPageScroll(const std::shared_ptr<PageScroll>& job) const;
    void pageScrollWindow(const std::shared_ptr<PageScroll>& job);
    void pageScrollMeasure(const std::shared_ptr<PageScroll>& job);
    void pageScrollMoved(const std::shared_ptr<PageScroll>& job, int shift);
    void pageScrollWheel(const std::shared_ptr<PageScroll>& job, int clicks, std::function<void()> then);
    void pageScrollDone(const std::shared_ptr<PageScroll>& job);
    std::string trimmedQuery() const;
    // The results list (result_list.cpp).
    void resetResultList(std::optional<double> visibleHeight);
    void refreshWindowInfo();
    ImagePtr applicationIcon(std::int64_t pid, std::uint32_t windowID);
    void openMatch(int index);
    // The preview (preview.cpp).
    void makePreview();
    void openTab(const BrowserTab& tab);
    // Runs a task on the main queue unless this controller is gone by then.
    template <class F>
    auto guarded(F f) {
        return [weak = std::weak_ptr<bool>(life_), f = std::move(f)](auto&&... args) mutable {
            if (weak.lock()) f(std::forward<decltype(args)>(args)...);
        };
    }

    SessionPorts p_;
    Settings& settings_;
    std::shared_ptr<bool> life_ = std::make_shared<bool>(true);

    // Session and panel
    std::unique_ptr<PanelView> panel_;
    bool isActive_ = false;
    std::function<void(bool open)> sessionObserver_;
    int sessionID_ = 0;
    int fadeToken_ = 0;
    std::optional<RunningApp> previousApp_;
    std::vector<ScreenInfo> screens_;
    double primaryHeight_ = 0;
    double panelTop_ = 0;
    std::string statusText_;
    std::optional<StatusAction> statusAction_;

    // Scans
    std::map<int, ScreenOCR> ocrLines_;
    std::vector<TextLinePtr> axLines_;
    std::shared_ptr<const TextIndex> index_;
    std::map<int, ImagePtr> lastImages_;
    bool hasScanned_ = false;
    std::optional<std::string> errorMessage_;
    std::map<int, int> generation_;
    std::set<int> scanning_;
    std::map<int, double> lastScanEnd_;
    int axGeneration_ = 0;
    Stats stats_;

    // Live updates
    std::set<int> dirty_;
    std::set<int> pendingLive_;
    std::map<int, Rect> changedRegion_;
    std::map<int, std::vector<double>> liveScans_;
    std::vector<std::unique_ptr<ChangeWatcher>> watchers_;

    // Matches and highlights
    std::vector<Match> matches_;
    int current_ = 0;
    bool userMoved_ = false;
    std::optional<CurrentPlace> lastCurrent_;
    std::map<int, std::shared_ptr<OverlayWindow>> highlightWindows_;
    std::vector<std::shared_ptr<OverlayWindow>> spareHighlights_;
    MatchOptions appliedOptions_{};
    // Displays that scrolled since their last scan result: their boxes no longer sit on the text,
    // so they stay hidden until the rescan delivers.
    std::set<int> scrolledScreens_;

    // Navigation
    std::optional<std::string> notice_;
    WorkItemPtr pendingScroll_;
    double lastScrollAt_;
    struct Advance {
        int direction = 0;
        int screen = 0;
    };
    std::optional<Advance> advanceAfterScan_;
    bool scrollMonitor_ = false;
    std::shared_ptr<PageScroll> pageScroll_;  // the page scroll in progress
    // How far one wheel click moved each kind of window, in pixels; kept for the life of the app.
    std::map<std::string, double> wheelStep_;

    // Browser tabs
    std::vector<BrowserTab> chromeTabs_;
    bool chromeConnected_ = false;
    int chromeGeneration_ = 0;

    // Other windows
    OtherWindows::Readings offscreen_;
    OtherWindows::Readings covered_;
    std::vector<OffscreenMatch> offscreenMatches_;
    std::vector<OffscreenMatch> coveredMatches_;
    bool inventoriesWaiting_ = false;
    int inventoriesRunning_ = 0;                     // of this session, not yet arrived
    std::shared_ptr<const bool> inventoriesWanted_;  // alive while the session that started them is open
    WorkItemPtr inventoriesFallback_;
    mutable std::shared_ptr<const TextIndex> visibleIndex_;  // the index visibleLines_ was made from
    mutable std::set<std::string> visibleLines_;

    // Results list
    ResultListState list_;

    // Preview
    std::unique_ptr<PreviewSources> preview_;
    bool previewShown_ = false;

    ObserverToken settingsObserver_;
};

}  // namespace zendrik
