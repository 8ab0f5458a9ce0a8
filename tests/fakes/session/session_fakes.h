/*
 * Test doubles for the ports a session controller talks to, gathered in one rig around a
 * virtual-time scheduler. The fakes record calls in public vectors and counters and answer from
 * public fields that the test sets beforehand. Capture results travel through the scheduler's main
 * queue, so the test has to drain it before `done` runs, while recognition, accessibility and
 * window lookups answer within the call. Callbacks handed in for changes, scrolling and fades are
 * kept until the test fires them. Nothing here locks, which fits a scheduler that runs its
 * background jobs on the calling thread.
 */
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "fakes/fake_scheduler.h"
#include "session/ports/session_ports.h"
#include "settings/settings.h"

namespace zendrik::fakes {

// The list starts empty, so a test has to add displays before the code under test can find one.
// Both fields are read afresh on each call, so changing them mid-session takes effect at the next
// look.
class FakeDisplays final : public DisplayList {
  public:
    std::vector<Display> list;
    Point pointer{10, 10};
    std::vector<Display> displays() const override { return list; }
    Point pointerLocation() const override { return pointer; }
};

// Captures answered on the main queue: by default at once (next runMain) with an image of the
// display's size, or with the scripted result; with `hold` set they wait until release().
class FakeCapture final : public ScreenCapture {
  public:
    explicit FakeCapture(Scheduler& scheduler) : scheduler_(scheduler) {}
    struct Request {
        ScreenInfo screen;
        std::function<void(CaptureResult)> done;
    };
    // Read only when a capture is asked for. Setting it back to false lets later captures through
    // but leaves those in `held` waiting; each of them still needs its own release().
    bool hold = false;
    bool permitted = true;
    int permissionRequests = 0;
    std::map<int, CaptureResult> scripted;  // by display index
    std::deque<Request> held;
    int captures = 0;

    // When not held, the result is fixed here, so a script changed before the next runMain() no
    // longer affects this capture. A held one gets its result at release() instead. `captures`
    // counts both kinds.
    void capture(const ScreenInfo& screen, std::function<void(CaptureResult)> done) override {
        ++captures;
        if (hold) {
            held.push_back({screen, std::move(done)});
            return;
        }
        CaptureResult r = resultFor(screen);
        // Posting keeps `done` from running inside capture(), so the caller finishes its own step
        // before the answer arrives.
        scheduler_.postMain([done = std::move(done), r] { done(r); });
    }
    // With `takenAtOnce`, the image goes to `taken` when the capture is asked for, as the desktop's
    // capture thread hands it over, whatever happens to `done` (held or not).
    bool takenAtOnce = false;
    // `taken` runs inside this call, before capture() is entered, and is skipped for a failed
    // result. The result is worked out here and again for `done`: a default one therefore gives
    // two separate images of equal size, so compare sizes rather than pointers. The request still
    // counts as one capture.
    void captureThen(const ScreenInfo& screen, std::function<void(const ImagePtr&)> taken,
                     std::function<void(CaptureResult)> done) override {
        if (!takenAtOnce) return ScreenCapture::captureThen(screen, std::move(taken), std::move(done));
        CaptureResult r = resultFor(screen);
        if (r.ok() && taken) taken(r.image);
        capture(screen, std::move(done));
    }
    // The displays of each look at the screen announced together, with the captures asked for
    // before it.
    struct Together {
        std::vector<int> indices;
        int capturesBefore = 0;
    };
    // One entry per announcement. If two captures were asked for earlier and displays 0 and 1 are
    // then announced, the entry holds indices {0, 1} and capturesBefore 2, which shows that the
    // announcement came before their own captures.
    std::vector<Together> together;
    void willCaptureTogether(const std::vector<ScreenInfo>& screens) override {
        Together t{{}, captures};
        for (const ScreenInfo& s : screens) t.indices.push_back(s.index);
        together.push_back(std::move(t));
    }
    bool isPermitted() const override { return permitted; }
    void requestPermission() override { ++permissionRequests; }

    // Answers the oldest held capture (with its scripted or default result, or the one given).
    void release(std::optional<CaptureResult> result = std::nullopt) {
        // Something must be held, since front() on an empty deque is undefined. The answer is only
        // posted here, so `done` runs at the next runMain().
        Request r = std::move(held.front());
        held.pop_front();
        CaptureResult res = result ? *result : resultFor(r.screen);
        scheduler_.postMain([done = std::move(r.done), res] { done(res); });
    }
    // A scripted result is not used up: it answers every capture of that display until the test
    // changes it. The default image is a tenth of the frame each way, with fractions cut off, so a
    // frame of 1366 by 768 gives 136 by 76 pixels.
    CaptureResult resultFor(const ScreenInfo& screen) const {
        if (auto it = scripted.find(screen.index); it != scripted.end()) return it->second;
        return CaptureResult::of(std::make_shared<Image>(static_cast<int>(screen.frame.width) / 10,
                                                         static_cast<int>(screen.frame.height) / 10));
    }

  private:
    Scheduler& scheduler_;
};

// Recognition answering from scripts per display index; band results come from `band` when set,
// else from the detailed script.
class FakeOCR final : public TextRecognizer {
  public:
    std::map<int, std::vector<TextLinePtr>> quick, detailed;
    std::function<std::vector<TextLinePtr>(const ScreenInfo&, double top, double bottom)> band;
    int quickCalls = 0, detailedCalls = 0, bandCalls = 0;
    std::vector<std::pair<double, double>> bands;

    // Parts the quick pass hands over one by one when streamed; none: the quick script, whole.
    std::function<std::vector<std::vector<TextLinePtr>>(const ScreenInfo&)> parts;
    int streamedCalls = 0;
    std::optional<PixelPoint> pointer;

    // A display without a script reads as having no text, because operator[] adds an empty entry
    // for it.
    std::vector<TextLinePtr> recognize(const Image&, const ScreenInfo& s) override {
        ++quickCalls;
        return quick[s.index];
    }
    // quickCalls rises by one on either path: recognize() counts it when there are no parts, this
    // method otherwise. Without parts `part` is never called. With parts {a, b} and {c}, `part` is
    // called twice and the return value is {a, b, c}.
    std::vector<TextLinePtr> recognizeStreamed(const Image& image, const ScreenInfo& s,
                                               std::optional<PixelPoint> at,
                                               const PartialLines& part) override {
        ++streamedCalls;
        pointer = at;
        if (!parts) return recognize(image, s);
        ++quickCalls;
        std::vector<TextLinePtr> all;
        for (auto& lines : parts(s)) {
            all.insert(all.end(), lines.begin(), lines.end());
            part(lines);
        }
        return all;
    }
    std::vector<TextLinePtr> recognizeDetailed(const Image&, const ScreenInfo& s, int) override {
        ++detailedCalls;
        return detailed[s.index];
    }
    // Without `band`, the whole detailed script comes back whatever the range, so a test that
    // cares about top and bottom has to set `band` or check `bands`.
    std::vector<TextLinePtr> recognizeBand(const Image&, const ScreenInfo& s, double top,
                                           double bottom) override {
        ++bandCalls;
        bands.emplace_back(top, bottom);
        return band ? band(s, top, bottom) : detailed[s.index];
    }

    // Parts a band rescan hands over before its result (the first readings); none: nothing.
    std::function<std::vector<std::vector<TextLinePtr>>(const ScreenInfo&, double top, double bottom)>
        bandParts;
    // Ends in recognizeBand(), so a streamed rescan shows up in bandCalls and `bands` like a plain
    // one. Unlike in recognizeStreamed(), the parts are not merged into the result, which may
    // differ from them.
    std::vector<TextLinePtr> recognizeBandStreamed(const Image& image, const ScreenInfo& s, double top,
                                                   double bottom, const PartialLines& part) override {
        if (bandParts)
            for (auto& lines : bandParts(s, top, bottom)) part(lines);
        return recognizeBand(image, s, top, bottom);
    }

    // Preparation: per display, the CPU seconds of each part not known yet, taken as they are read;
    // every preparation also spends `overhead` (the cut and the hashes). `beforePart` runs before
    // each part is asked for, as if something happened on another thread meanwhile.
    std::map<int, std::deque<double>> unknown;
    double overhead = 0.002;
    double secondsPerMegapixel = 3;  // the size each part reports: its cost at this rate
    std::function<void(int screen)> beforePart;
    int prepareCalls = 0, partsRead = 0, endPreparations = 0;
    std::map<int, int> preparedScreens;
    const Scheduler* clock = nullptr;               // set: every spend is logged with its time
    std::vector<std::pair<double, double>> spends;  // (time, CPU seconds)
    std::optional<PixelPoint> preparePointer;
    // Returns false as soon as `account` refuses the next part. That part stays in `unknown`, so a
    // later call resumes with it and pays `overhead` again; parts already read are not repeated.
    bool prepare(const Image&, const ScreenInfo& s, std::optional<PixelPoint> pointer, const Account& account,
                 const std::atomic<bool>& /*stop*/) override {
        preparePointer = pointer;
        ++prepareCalls;
        ++preparedScreens[s.index];
        auto& parts = unknown[s.index];
        auto report = [&](double spent, double next) {
            if (clock) spends.emplace_back(clock->now(), spent);
            return account(spent, next / secondsPerMegapixel);
        };
        // Each report pairs the cost of the step just finished with the size of the one to come.
        // With parts 0.3 and 0.6 and the default rates, `account` gets (0.002, 0.1), (0.3, 0.2)
        // and (0.6, 0). The answer to that last report is ignored, as no part is left to refuse.
        double spent = overhead;
        while (!parts.empty()) {
            // The hook runs after the check for an empty queue, so it may append parts but must
            // not clear this display's queue: its front is read next.
            if (beforePart) beforePart(s.index);
            if (!report(spent, parts.front())) return false;
            spent = parts.front();
            parts.pop_front();
            ++partsRead;
        }
        (void)report(spent, 0);
        return true;
    }
    void endPreparation() override { ++endPreparations; }
};

// collect() returns the same lines for every process and does so even while `trusted` is false. A
// test that expects no collection without permission therefore has to check `collects`, not the
// lines.
class FakeAX final : public AccessibilityText {
  public:
    bool trusted = true;
    std::vector<TextLinePtr> lines;
    int collects = 0;
    // Stays -1 until setBoundsBudget() is first called. budgetResets also counts calls that set
    // the same number again, which the value alone would not show.
    int budget = -1;
    int budgetResets = 0;
    std::int64_t lastPid = 0;
    bool isTrusted() const override { return trusted; }
    std::vector<TextLinePtr> collect(std::int64_t pid, const std::vector<ScreenInfo>&, double) override {
        ++collects;
        lastPid = pid;
        return lines;
    }
    void setBoundsBudget(int calls) override {
        budget = calls;
        ++budgetResets;
    }
};

// What a fake watcher saw; outlives the watcher, which the controller drops when a session closes.
struct FakeWatcherState {
    ScreenInfo screen;
    // The test calls this to report a change. It stays callable after stop(), which only sets a
    // flag, so a late change from a stopped watcher can be played too.
    ChangeCallback onChange;
    bool started = false, stopped = false;
};

// Shares its state with FakeWatchers::made, which keeps the flags readable after the watcher is
// gone. Destruction does not set `stopped`; only an explicit stop() does.
class FakeWatcher final : public ChangeWatcher {
  public:
    explicit FakeWatcher(std::shared_ptr<FakeWatcherState> state) : state_(std::move(state)) {}
    void start() override { state_->started = true; }
    void stop() override { state_->stopped = true; }

  private:
    std::shared_ptr<FakeWatcherState> state_;
};

class FakeWatchers final : public ChangeWatchers {
  public:
    std::vector<std::shared_ptr<FakeWatcherState>> made;
    // Each call adds a new state, even for a screen watched before, so `made` lists the watchers
    // in order of creation and a restart appears as a further entry.
    std::unique_ptr<ChangeWatcher> make(const ScreenInfo& screen, ChangeCallback onChange) override {
        auto state = std::make_shared<FakeWatcherState>();
        state->screen = screen;
        state->onChange = std::move(onChange);
        made.push_back(state);
        return std::make_unique<FakeWatcher>(state);
    }
};

class FakeInput final : public Input {
  public:
    struct Wheel {
        Point at;
        int clicks;
        friend bool operator==(const Wheel&, const Wheel&) = default;
    };
    std::vector<Wheel> wheels;
    std::vector<Point> moves, clicks;
    // Runs with each wheel call (on the input queue), e.g. to move what the fake capture shows.
    std::function<void(const Wheel&)> onWheel;
    void wheel(Point at, int n) override {
        wheels.push_back({at, n});
        // The wheel is recorded before the hook runs, so the hook sees it counted. Its argument
        // refers into `wheels`: a hook that calls wheel() again may make the vector grow and must
        // not use the reference afterwards.
        if (onWheel) onWheel(wheels.back());
    }
    void movePointer(Point to) override { moves.push_back(to); }
    void click(Point at) override { clicks.push_back(at); }
};

class FakeWindows final : public WindowList {
  public:
    std::vector<WindowInfo> list;
    std::map<std::uint32_t, std::string> classes;
    std::vector<WindowInfo> windows() override { return list; }
    std::string windowClass(std::uint32_t id) override {
        auto it = classes.find(id);
        return it == classes.end() ? std::string() : it->second;
    }
};

// `text` is unset until the first write, which tells an empty string copied from nothing copied.
// `writes` reveals a second copy of the same text.
class FakeClipboard final : public Clipboard {
  public:
    std::optional<std::string> text;
    int writes = 0;
    void setText(const std::string& t) override {
        text = t;
        ++writes;
    }
};

// Activation is only recorded and leaves `front` as it was; a test that needs the focus to move
// has to set `front` itself. The initial front process, 4242, differs from `own`, so the session
// starts behind another application.
class FakeApps final : public Applications {
  public:
    std::optional<RunningApp> front = RunningApp{4242, "editor"};
    std::int64_t own = 100;
    std::vector<RunningApp> activated;
    int selfActivations = 0;
    std::optional<RunningApp> frontmost() const override { return front; }
    std::int64_t ownPid() const override { return own; }
    void activate(const RunningApp& app) override { activated.push_back(app); }
    void activateSelf() override { ++selfActivations; }
};

class FakeSystem final : public SystemServices {
  public:
    int screenRecordingOpened = 0, accessibilityOpened = 0, settingsOpened = 0;
    // Set only between startScrollMonitor() and stopScrollMonitor(). The test calls it to play a
    // scroll; calling it while empty throws std::bad_function_call, so check `monitoring` first.
    std::function<void()> onScroll;
    bool monitoring = false;
    bool reduce = false, contrast = false;
    void openScreenRecordingSettings() override { ++screenRecordingOpened; }
    void openAccessibilitySettings() override { ++accessibilityOpened; }
    void openSettingsWindow() override { ++settingsOpened; }
    void startScrollMonitor(std::function<void()> f) override {
        onScroll = std::move(f);
        monitoring = true;
    }
    void stopScrollMonitor() override {
        onScroll = nullptr;
        monitoring = false;
    }
    bool reduceMotion() const override { return reduce; }
    bool increaseContrast() const override { return contrast; }
};

class FakeBrowser final : public BrowserTabs {
  public:
    BrowserTabsResult result{{}, true};
    std::vector<std::string> queries;
    // Every query gets the same `result`, so a test that wants different tabs for a new query has
    // to replace it between searches.
    BrowserTabsResult search(const std::string& query, bool, bool) override {
        queries.push_back(query);
        return result;
    }
    std::vector<std::pair<BrowserTab, std::string>> opened;  // every tab opened, with its query
    void open(const BrowserTab& tab, const std::string& query) override { opened.emplace_back(tab, query); }
    // Details by tab id; a tab without an entry gets no answer.
    std::map<int, BrowserTabDetails> detailsByTab;
    std::vector<std::pair<int, std::string>> detailRequests;  // (tab id, query)
    std::optional<BrowserTabDetails> details(const BrowserTab& tab, const std::string& query, bool,
                                             bool) override {
        // Logged before the lookup, so requests for tabs without details are recorded as well.
        detailRequests.emplace_back(tab.tabId, query);
        auto it = detailsByTab.find(tab.tabId);
        if (it == detailsByTab.end()) return std::nullopt;
        return it->second;
    }
};

// The results area: records what it was told to show.
class FakeResults final : public ResultsView {
  public:
    ResultsEvents* target = nullptr;
    std::optional<ResultsAreaContent> content;
    int shows = 0;
    std::optional<int> selected;
    int scrollsToTop = 0;
    std::vector<Rect> revealed;
    double scrolled = 0;  // what scrollTop() answers; set by the test, then call target->listScrolled()
    std::optional<StickyHeader> sticky;

    void setEventTarget(ResultsEvents* t) override { target = t; }
    // Replaces the content alone. Selection, scroll offset and sticky header keep their old values
    // until their own setters are called, so a test can see whether they were updated along with
    // the rows.
    void show(const ResultsAreaContent& c) override {
        content = c;
        ++shows;
    }
    void setSelectedRow(std::optional<int> item) override { selected = item; }
    // Moves the offset that scrollTop() reports, but does not notify `target`.
    void scrollToTop() override {
        ++scrollsToTop;
        scrolled = 0;
    }
    void reveal(const Rect& r) override { revealed.push_back(r); }
    double scrollTop() const override { return scrolled; }
    void setStickyHeader(const StickyHeader& h) override { sticky = h; }

    // The titles of the rows shown, in order.
    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        if (content)
            for (const ResultRow& r : content->rows) out.push_back(r.title);
        return out;
    }
};

// Icons as small images; `none` lists processes without one.
class FakeIcons final : public ListIcons {
  public:
    std::set<std::int64_t> none;
    std::vector<std::int64_t> asked;
    // The sizes tell the icons apart: 1 by 1 for an application, 2 by 2 for the browser, 3 by 3
    // for the recent icon.
    ImagePtr browser = std::make_shared<Image>(2, 2);
    ImagePtr recent = std::make_shared<Image>(3, 3);
    // Processes listed in `none` are logged in `asked` too. Each successful call makes a new
    // image, so two icons of one process are equal in size but not the same pointer.
    ImagePtr applicationIcon(std::int64_t pid, std::uint32_t) override {
        asked.push_back(pid);
        if (none.count(pid)) return nullptr;
        return std::make_shared<Image>(1, 1);
    }
    ImagePtr browserIcon() override { return browser; }
    ImagePtr recentIcon() override { return recent; }
};

// A window whose alpha animations are recorded and finished by the test.
template <class Base>
class FakeFading : public Base {
  public:
    struct Fade {
        double target;
        double seconds;
        std::function<void()> done;
    };
    double currentAlpha = 0;
    std::vector<Fade> fades;
    bool onScreen = false;
    int orderOuts = 0;

    double alpha() const override { return currentAlpha; }
    // The alpha jumps to its target at once, while `done` waits for finishFades(). Between the
    // two, a test sees the state of a fade whose completion has not run yet.
    void animateAlpha(double target, double seconds, std::function<void()> done) override {
        currentAlpha = target;
        fades.push_back({target, seconds, std::move(done)});
    }
    // Ends every recorded fade, running their completions.
    void finishFades() {
        // The list is moved out first because a completion may start another fade, which would
        // append to `fades` during the loop. Such a fade waits for the next finishFades(). A later
        // fade does not cancel an earlier one: all recorded completions run, oldest first.
        auto list = std::move(fades);
        fades.clear();
        for (auto& f : list)
            if (f.done) f.done();
    }
};

class FakeOverlay final : public FakeFading<OverlayWindow> {
  public:
    explicit FakeOverlay(Rect frame, std::vector<Rect>* dropped = nullptr)
        : frame_(frame), dropped_(dropped) {}
    // Reports the destruction through the frame, since the object itself can no longer be asked.
    // The vector behind `dropped_` must outlive the overlay; without one, nothing is reported.
    ~FakeOverlay() override {
        if (dropped_) dropped_->push_back(frame_);
    }
    struct Shown {
        std::vector<Rect> boxes, current;
        bool pop;
    };
    std::vector<Shown> shown;
    Rect screenFrame() const override { return frame_; }
    void show(const std::vector<Rect>& boxes, const std::vector<Rect>& current, bool pop) override {
        shown.push_back({boxes, current, pop});
    }
    void orderFront() override { onScreen = true; }
    void orderOut() override {
        onScreen = false;
        ++orderOuts;
    }
    // Needs an earlier show(), as back() on an empty vector is undefined.
    const Shown& last() const { return shown.back(); }

  private:
    Rect frame_;
    std::vector<Rect>* dropped_;
};

class FakePanel final : public FakeFading<PanelView> {
  public:
    Rect rect;
    std::vector<std::pair<Rect, double>> frames;
    SessionEvents* target = nullptr;
    int keyOrders = 0;
    std::vector<StandardAction> actions;
    Rect frame() const override { return rect; }
    // The panel takes its final frame immediately, whatever the duration; `seconds` is only kept
    // in `frames`, where a test can tell an animated move from a jump.
    void setFrame(const Rect& f, double seconds) override {
        rect = f;
        frames.emplace_back(f, seconds);
    }
    void setEventTarget(SessionEvents* t) override { target = t; }
    void makeKeyAndOrderFront() override {
        ++keyOrders;
        onScreen = true;
    }
    void orderOut() override {
        onScreen = false;
        ++orderOuts;
    }
    // Reports every action as handled, so the path for a refused action is not reached with this
    // fake.
    bool sendStandardAction(StandardAction a) override {
        actions.push_back(a);
        return true;
    }
};

class FakeViews final : public ViewFactory {
  public:
    // Plain pointers without ownership: the caller of makePanel() owns the panel, and an entry
    // dangles once that owner destroys it. The same holds for `overlays`, where `dropped` tells by
    // frame which ones are gone.
    std::vector<FakePanel*> panels;
    std::vector<FakeOverlay*> overlays;  // every overlay ever made; owned by the controller
    std::vector<Rect> dropped;           // frames of the overlays the controller destroyed
    std::unique_ptr<PanelView> makePanel() override {
        auto p = std::make_unique<FakePanel>();
        panels.push_back(p.get());
        return p;
    }
    std::unique_ptr<OverlayWindow> makeOverlay(const Rect& frame) override {
        auto o = std::make_unique<FakeOverlay>(frame, &dropped);
        overlays.push_back(o.get());
        return o;
    }
};

class FakeBar final : public BarView {
  public:
    SessionEvents* target = nullptr;
    std::string placeholder, toolTip, field;
    std::string status;
    bool statusIsButton = false;
    // Returned whatever the status text is, so layout results depend on numbers the test knows and
    // not on fonts.
    Size fitting{60, 16};
    double fieldHeight = 24;
    std::optional<BarFrames> frames;
    int selectAlls = 0;
    std::pair<bool, bool> indicator{false, false};
    std::string footer;
    std::optional<Rect> footerFrame;
    int footerLayouts = 0;

    void setEventTarget(SessionEvents* t) override { target = t; }
    void setPlaceholder(const std::string& t) override { placeholder = t; }
    void setStatusToolTip(const std::string& t) override { toolTip = t; }
    std::string text() const override { return field; }
    // Changes the field without notifying `target`, so text set by the controller does not come
    // back to it as typing.
    void setText(const std::string& t) override { field = t; }
    void focusAndSelectAll() override { ++selectAlls; }
    void showStatus(const std::string& t, bool asButton) override {
        status = t;
        statusIsButton = asButton;
    }
    Size statusFittingSize() const override { return fitting; }
    double fieldFittingHeight() const override { return fieldHeight; }
    void setFrames(const BarFrames& f) override { frames = f; }
    void setOptionsIndicator(bool w, bool c) override { indicator = {w, c}; }
    void setFooterText(const std::string& t) override { footer = t; }
    // Counts calls without a frame as well, which tells a footer that was laid out as absent from
    // one never laid out.
    void setFooterFrame(const std::optional<Rect>& f) override {
        footerFrame = f;
        ++footerLayouts;
    }
};

// Every fake port and an in-memory settings store, wired into SessionPorts.
struct SessionRig {
    // Members are built in this order and destroyed in reverse. The scheduler has to precede
    // `capture`, which keeps a reference to it, and `storage` and `center` have to precede
    // `settings`. The scheduler also installs itself as the shared one and clears that on
    // destruction, so two rigs alive at once would disturb each other.
    FakeScheduler scheduler;
    FakeDisplays displays;
    FakeCapture capture{scheduler};
    FakeOCR ocr;
    FakeAX ax;
    FakeWatchers watchers;
    FakeInput input;
    FakeClipboard clipboard;
    FakeApps apps;
    FakeSystem system;
    FakeBar bar;
    FakeViews views;
    FakeBrowser browser;
    FakeWindows windows;
    FakeResults results;
    FakeIcons icons;
    NotificationCenter center;
    std::shared_ptr<MemorySettingsStorage> storage = std::make_shared<MemorySettingsStorage>();
    Settings settings{storage, center};

    SessionPorts ports() {
        // Arguments are matched by position, so a port added to SessionPorts has to be inserted
        // here at the same place. The ports refer to members of this rig, which must therefore
        // outlive whatever uses them.
        SessionPorts p{scheduler, displays, capture, ocr, ax,    watchers, input,
                       clipboard, apps,     system,  bar, views, &browser, &windows};
        p.results = &results;
        p.icons = &icons;
        return p;
    }
};

}  // namespace zendrik::fakes
