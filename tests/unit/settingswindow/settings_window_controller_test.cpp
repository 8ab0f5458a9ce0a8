/*
 * Drives a SettingsWindowController against scripted fakes. The view stores what it is told and
 * plays back a geometry, while the login, system, extension and hot key fakes answer from plain
 * fields. The fixture joins them with an in-memory settings store, a notification center and a
 * fake scheduler, so a test changes a field or calls the controller, runs the scheduler's queues
 * and then reads the view. Store changes and extension answers wait in the scheduler until a test
 * runs it, which lets tests look at the state in between. Animations do not end by themselves
 * either; a test ends them by hand.
 */
#include "settingswindow/settings_window_controller.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <set>

#include "fakes/fake_scheduler.h"

namespace zendrik {
namespace {

using nlohmann::json;

// Records what the controller shows; the window's geometry is scripted.
struct FakeView : SettingsWindowView {
    // Keyed by the tag that tagOf() gives for a preference. Reading an unset tag with operator[]
    // yields false, so only an expected true proves that the controller wrote a value.
    std::map<int, bool> toggles;
    bool clearEnabled = false;
    bool loginBox = false;
    std::string hotKeyTitle;
    std::string hotKeyMessage;
    std::map<StatusRow, std::pair<StatusState, std::string>> status;
    std::map<StatusRow, bool> buttonHidden;
    // Written by the controller and also read by paneFittingSize(), so hiding or showing the hint
    // changes the height the window should have.
    bool hintHidden = true;
    std::vector<std::pair<std::string, std::string>> alerts;
    int beeps = 0;
    bool capture = false;

    bool shown = false;
    // The second number is the top edge: the expected frames below keep it while the height
    // changes.
    Rect frameNow{100, 200, 460, 400};
    // Height of the frame that is not content. A pane of 540 therefore needs a frame of 600.
    double titleBar = 60;
    std::map<SettingsTab, double> fitting{{SettingsTab::general, 540}, {SettingsTab::search, 620}};
    double hintHeight = 20;
    SettingsTab selected = SettingsTab::general;
    std::string title;
    // Holds only frames set directly; animated targets go to `animations`, so a test can tell the
    // two ways of resizing apart.
    std::vector<Rect> framesSet;
    struct Animation {
        Rect target;
        std::function<void()> done;
    };
    std::vector<Animation> animations;
    // Only tab changes are logged, which lets a test prove that a selection was ignored.
    std::vector<std::string> log;
    int centred = 0;
    int activated = 0;
    int closed = 0;

    void setToggle(int tag, bool on) override { toggles[tag] = on; }
    void setClearRecentsEnabled(bool e) override { clearEnabled = e; }
    void setLoginBox(bool on) override { loginBox = on; }
    void setHotKeyTitle(const std::string& t) override { hotKeyTitle = t; }
    void setHotKeyMessage(const std::string& m) override { hotKeyMessage = m; }
    void showStatus(StatusRow r, StatusState s, const std::string& t) override { status[r] = {s, t}; }
    void setOpenButtonHidden(StatusRow r, bool h) override { buttonHidden[r] = h; }
    bool extensionHintHidden() const override { return hintHidden; }
    void setExtensionHintHidden(bool h) override { hintHidden = h; }
    void showAlert(const std::string& m, const std::string& i) override { alerts.emplace_back(m, i); }
    void beep() override { ++beeps; }
    void setKeyCapture(bool on) override { capture = on; }
    bool isShown() const override { return shown; }
    Rect frame() const override { return frameNow; }
    double contentHeight() const override { return frameNow.height - titleBar; }
    // Content and frame are equally wide here, so 460 appears unchanged in every expected frame.
    double frameWidth(double w) const override { return w; }
    // The general pane grows by the hint row while that is visible: 540 + 20 = 560 of content.
    // at() throws for a tab without a scripted height, so a tab that gets measured needs an entry
    // in `fitting`.
    Size paneFittingSize(SettingsTab tab) const override {
        double h = fitting.at(tab);
        if (tab == SettingsTab::general && !hintHidden) h += hintHeight;
        return {460, h};
    }
    SettingsTab selectedTab() const override { return selected; }
    void showTab(SettingsTab tab) override {
        log.push_back("show " + std::string(tabName(tab)));
        selected = tab;
    }
    void setTitle(const std::string& t) override { title = t; }
    void setFrame(const Rect& f) override {
        framesSet.push_back(f);
        frameNow = f;
    }
    // Runs `alongside` at once but only keeps `done`. frameNow stays at the old size until
    // finishAnimation(), so the controller has to remember a running target by itself to know that
    // a resize is under way.
    void animateFrame(const Rect& target, std::function<void()> alongside,
                      std::function<void()> done) override {
        if (alongside) alongside();
        animations.push_back({target, std::move(done)});
    }
    // The running animation reaches its end.
    void finishAnimation() {
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_FALSE(animations.empty());
        frameNow = animations.back().target;
        // Copied, because the callback may start another animation, and growing the vector would
        // invalidate a reference into it.
        auto done = animations.back().done;
        if (done) done();
    }
    void centre() override { ++centred; }
    // Marks the window as shown, so the next present() takes the path of a window that is already
    // open: no centring, and resizes are animated.
    void activate() override {
        ++activated;
        shown = true;
    }
    void closeWindow() override {
        ++closed;
        shown = false;
    }
};

// With `failure` set, setEnabled() returns that text and leaves `enabled` as it was; nullopt means
// success.
struct FakeLogin : LoginItem {
    bool enabled = false;
    std::optional<std::string> failure;
    bool isEnabled() const override { return enabled; }
    std::optional<std::string> setEnabled(bool on) override {
        if (failure) return failure;
        enabled = on;
        return std::nullopt;
    }
};

struct FakeSystem : SystemSettings {
    bool screen = true;
    bool ax = false;
    int screenOpened = 0;
    int axOpened = 0;
    bool screenCaptureGranted() const override { return screen; }
    bool accessibilityGranted() const override { return ax; }
    void openScreenRecording() override { ++screenOpened; }
    // Grants the permission during the call, as if the user had switched it on at once. The row
    // can turn green only if the controller reads the status again after opening the settings.
    void openAccessibility() override {
        ++axOpened;
        ax = true;
    }
};

// Answers as the bridge is at the moment a check runs.
struct FakeExtension : ExtensionStatus {
    bool connected = false;
    int checks = 0;
    bool isConnected() override {
        ++checks;
        return connected;
    }
};

// Every pair of key code and modifiers is free unless it is in `taken`. `asked` keeps the
// questions in order, so back() is the latest one.
struct FakeHotKeys : HotKeyAvailability {
    std::set<std::pair<std::uint32_t, std::uint32_t>> taken;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> asked;
    bool isAvailable(std::uint32_t code, std::uint32_t modifiers) override {
        asked.emplace_back(code, modifiers);
        return !taken.count({code, modifiers});
    }
};

// The command bit stands for Ctrl and the control bit for Super, so a case written with
// HotKeyModifier::control directly would mean Super, not Ctrl.
constexpr std::uint32_t kCtrl = HotKeyModifier::command;
constexpr std::uint32_t kAlt = HotKeyModifier::option;
constexpr std::uint32_t kShift = HotKeyModifier::shift;
constexpr std::uint32_t kSuper = HotKeyModifier::control;

// The controller is declared last because its initializer uses the members above it; they are
// built before it and destroyed after it. Keep new collaborators above it as well.
class SettingsWindowTest : public ::testing::Test {
  protected:
    fakes::FakeScheduler scheduler;
    std::shared_ptr<MemorySettingsStorage> storage = std::make_shared<MemorySettingsStorage>();
    NotificationCenter center;
    Settings settings{storage, center};
    FakeView view;
    FakeLogin login;
    FakeSystem system;
    FakeExtension extension;
    FakeHotKeys hotKeys;
    // Each call of onRecording in order: {true} while a recording runs, {true, false} once it has
    // ended.
    std::vector<bool> recording;
    std::unique_ptr<SettingsWindowController> controller = [this] {
        auto c = std::make_unique<SettingsWindowController>(
            SettingsWindowPorts{settings, scheduler, view, login, system, extension, hotKeys});
        c->onRecording = [this](bool on) { recording.push_back(on); };
        // Copies the stored values into the view before the test body starts, so tests can compare
        // against a filled window.
        c->refreshControls();
        return c;
    }();

    int tag(std::string_view key) const { return controller->tagOf(key); }
};

TEST_F(SettingsWindowTest, EveryBoolPreferenceOfTheStoreHasExactlyOneCheckbox) {
    // A multiset, so that a preference with two checkboxes counts 2 and fails the comparison with
    // 1.
    std::multiset<std::string> boxes(controller->toggles().begin(), controller->toggles().end());
    for (const auto& [key, value] : Settings::registeredDefaults()) {
        if (!value.is_boolean()) continue;
        EXPECT_EQ(boxes.count(key), 1u) << key;
        // Erasing by key removes all copies, so whatever is left after the loop is a checkbox
        // without a boolean preference.
        boxes.erase(key);
    }
    // The message is built only when the check fails, so begin() is not dereferenced on an empty
    // set.
    EXPECT_TRUE(boxes.empty()) << "a checkbox for a preference the store does not have: " << *boxes.begin();
    for (const SettingsPaneSpec& pane : settingsPanes())
        for (const SettingsGroup& group : pane.groups)
            for (const SettingsItem& item : group.items)
                if (item.kind == SettingsItem::Kind::option) {
                    // Every option needs an explanatory text next to its title.
                    EXPECT_FALSE(item.detail.empty()) << item.key;
                }
}

TEST_F(SettingsWindowTest, CheckboxesWriteTheStoreAndFollowItsChanges) {
    EXPECT_EQ(view.toggles[tag("searchOtherDesktops")], false);
    EXPECT_EQ(view.toggles[tag("fuzzy")], true);
    // The store changes during the call itself; only the way back to the view goes through the
    // scheduler.
    controller->toggle(tag("fuzzy"), false);
    EXPECT_FALSE(settings.fuzzy());
    // A change made elsewhere (the search bar's options menu) shows once the notification arrives.
    settings.setWordStart(true);
    EXPECT_FALSE(view.toggles[tag("wordStart")]);
    scheduler.runMain();
    EXPECT_TRUE(view.toggles[tag("wordStart")]);
    EXPECT_FALSE(view.toggles[tag("fuzzy")]);
    controller->toggle(-1, true);  // no such box: nothing happens
    // size() is the first tag past the last checkbox, so together with -1 both ends of the valid
    // range are covered.
    controller->toggle(static_cast<int>(controller->toggles().size()), true);
}

TEST_F(SettingsWindowTest, UntickingRememberRecentSearchesDisablesClearAtOnce) {
    settings.addRecentSearch("zebra");
    scheduler.runMain();
    EXPECT_TRUE(view.clearEnabled);
    // Switching the preference off also empties the stored list, and the Clear button follows the
    // list once the notification has run.
    controller->toggle(tag("rememberSearches"), false);
    scheduler.runMain();
    EXPECT_FALSE(view.clearEnabled);
    EXPECT_TRUE(settings.recentSearches().empty());
    EXPECT_FALSE(view.toggles[tag("rememberSearches")]);

    // Ticked again, the store accepts searches again. clearRecents() is then the second way to an
    // empty list and a disabled button, this time with the preference still on.
    controller->toggle(tag("rememberSearches"), true);
    settings.addRecentSearch("giraffe");
    scheduler.runMain();
    EXPECT_TRUE(view.clearEnabled);
    controller->clearRecents();
    scheduler.runMain();
    EXPECT_FALSE(view.clearEnabled);
}

TEST_F(SettingsWindowTest, TwoQuickOpeningsTheSecondExtensionCheckWins) {
    // The first check sees the bridge, the second no longer; in either order of their answers,
    // the row shows the second's.
    for (bool secondAnswersFirst : {false, true}) {
        SCOPED_TRACE(secondAnswersFirst);
        controller->present();
        controller->present();
        // Shown before any check has run. In the second round it also replaces the "Not connected"
        // left by the first.
        EXPECT_EQ(view.status[StatusRow::extension],
                  std::make_pair(StatusState::checking, std::string("Checking…")));
        // Each present() queues a check of its own; the second does not reuse the first.
        ASSERT_EQ(scheduler.pendingBackground(), 2u);
        if (secondAnswersFirst) {
            extension.connected = false;
            // Index 1 is the newer check. Its answer is delivered first, so the older check, now
            // at index 0, comes in late with "connected" and must be dropped.
            ASSERT_TRUE(scheduler.runBackgroundAt(1));
            scheduler.runMain();
            extension.connected = true;
            ASSERT_TRUE(scheduler.runBackgroundAt(0));
        } else {
            extension.connected = true;
            ASSERT_TRUE(scheduler.runBackgroundAt(0));
            extension.connected = false;
            // Index 0 again: once the first check has run, the second moves to the front of the
            // queue.
            ASSERT_TRUE(scheduler.runBackgroundAt(0));
        }
        scheduler.settle();
        EXPECT_EQ(view.status[StatusRow::extension],
                  std::make_pair(StatusState::off, std::string("Not connected")));
        EXPECT_FALSE(view.hintHidden);
    }
    extension.connected = true;
    controller->windowDidBecomeKey();
    scheduler.settle();
    EXPECT_EQ(view.status[StatusRow::extension], std::make_pair(StatusState::good, std::string("Connected")));
    EXPECT_TRUE(view.hintHidden);
    // Two openings in each of two rounds plus one focus change: 2 * 2 + 1 = 5. Checks whose answer
    // is dropped count too.
    EXPECT_EQ(extension.checks, 5);
}

TEST_F(SettingsWindowTest, WindowKeepsItsTopEdgeWhenTheHintRowHides) {
    view.hintHidden = false;
    controller->present();
    ASSERT_EQ(view.framesSet.size(), 1u);  // not shown yet: the frame is set directly
    // Pane 540, visible hint 20 and title bar 60 make a frame of 620.
    EXPECT_EQ(view.framesSet[0], Rect(100, 200, 460, 540 + 20 + 60));
    EXPECT_EQ(view.centred, 1);
    EXPECT_EQ(view.activated, 1);

    // The extension answers: the hint goes, and the window shrinks by its height from below.
    extension.connected = true;
    scheduler.settle();
    ASSERT_EQ(view.animations.size(), 1u);
    EXPECT_EQ(view.animations[0].target, Rect(100, 200, 460, 540 + 60));
    // Moves frameNow to 600 high, so the next opening starts from the settled size.
    view.finishAnimation();

    // Not connected any more at the next opening: the window grows again, top edge still in place.
    extension.connected = false;
    controller->present();
    EXPECT_EQ(view.centred, 1);  // shown already: stays where it is
    scheduler.settle();
    ASSERT_EQ(view.animations.size(), 2u);
    EXPECT_EQ(view.animations[1].target, Rect(100, 200, 460, 540 + 20 + 60));
}

TEST_F(SettingsWindowTest, AResizeAlreadyUnderWayIsNotStartedAgain) {
    // A window that is already shown gets animated resizes; otherwise fitWindow() would set the
    // frame directly and `animations` would stay empty.
    view.shown = true;
    view.frameNow = Rect(10, 20, 460, 600);
    controller->fitWindow();               // 540 + 60
    EXPECT_TRUE(view.animations.empty());  // already that size
    view.fitting[SettingsTab::general] = 500;
    // The wanted frame is now 500 + 60 = 560. The second call still sees a frame of 600, but 560
    // is already the running target, so no second animation starts.
    controller->fitWindow();
    controller->fitWindow();
    ASSERT_EQ(view.animations.size(), 1u);
    EXPECT_EQ(view.animations[0].target, Rect(10, 20, 460, 560));

    // Switching tabs: the transition runs inside the window's resize, the title follows the pane.
    controller->selectTab("search");
    ASSERT_EQ(view.animations.size(), 2u);
    // The search pane needs 620 + 60 = 680.
    EXPECT_EQ(view.animations[1].target, Rect(10, 20, 460, 680));
    EXPECT_EQ(view.log, std::vector<std::string>{"show search"});
    EXPECT_EQ(view.title, "Search — Zendrik Settings");
    // The first animation ends after the second began: it must not clear the second's target.
    view.animations[0].done();
    // The frame still reads 600 while 680 is wanted. Had the first callback cleared the target,
    // this call would start a third animation.
    controller->fitWindow();
    EXPECT_EQ(view.animations.size(), 2u);
    // An unknown name is ignored, and so is the tab already selected; the log keeps its single
    // entry.
    controller->selectTab("nonsense");
    controller->selectTab("search");
    EXPECT_EQ(view.log.size(), 1u);
}

TEST_F(SettingsWindowTest, PermissionRowsShowWhatIsGrantedAndHideItsButton) {
    system.screen = true;
    system.ax = false;
    controller->refreshStatus();
    EXPECT_EQ(view.status[StatusRow::screen], std::make_pair(StatusState::good, std::string("Granted")));
    EXPECT_TRUE(view.buttonHidden[StatusRow::screen]);
    EXPECT_EQ(view.status[StatusRow::accessibility],
              std::make_pair(StatusState::off, std::string("Not granted")));
    EXPECT_FALSE(view.buttonHidden[StatusRow::accessibility]);
    // Turning accessibility on from its button: the row turns green at once.
    controller->openAXSettings();
    EXPECT_EQ(system.axOpened, 1);
    EXPECT_EQ(view.status[StatusRow::accessibility].first, StatusState::good);
    EXPECT_TRUE(view.buttonHidden[StatusRow::accessibility]);

    system.screen = false;
    controller->windowDidBecomeKey();
    // A missing screen permission is reported as `missing`, whereas missing accessibility is only
    // `off`.
    EXPECT_EQ(view.status[StatusRow::screen].first, StatusState::missing);
    EXPECT_FALSE(view.buttonHidden[StatusRow::screen]);
    controller->openScreenSettings();
    EXPECT_EQ(system.screenOpened, 1);
}

TEST_F(SettingsWindowTest, OpenAtLoginFollowsTheDesktopAndAFailureResetsTheBox) {
    controller->toggleLogin(true);
    EXPECT_TRUE(login.enabled);
    EXPECT_TRUE(view.loginBox);
    EXPECT_TRUE(view.alerts.empty());

    // The entry is removed behind the app's back: the box shows it when the window becomes key.
    login.enabled = false;
    controller->windowDidBecomeKey();
    EXPECT_FALSE(view.loginBox);

    login.failure = "Couldn’t write /home/u/.config/autostart/zendrik.desktop: Read-only file system";
    view.loginBox = true;  // the user's click ticked it
    // The box is ticked already when the controller hears of the click, so after a failure it has
    // to write the unticked state back.
    controller->toggleLogin(true);
    ASSERT_EQ(view.alerts.size(), 1u);
    EXPECT_EQ(view.alerts[0].first, "Couldn’t change Open at Login");
    // rfind(text, 0) == 0 means "starts with": the alert leads with the reason and may add more
    // after it.
    EXPECT_EQ(view.alerts[0].second.rfind(*login.failure, 0), 0u) << view.alerts[0].second;
    EXPECT_FALSE(view.loginBox);
}

struct RecordCase {
    const char* name;
    std::vector<RecordedKey> keys;
    // Expected afterwards:
    bool stillRecording;
    // For cancelled and refused keys these are the values set before each case: code 3, Ctrl+Alt,
    // "F".
    std::uint32_t code, modifiers;
    std::string key;
    int beeps;
    // Whether a message is left after the last key, not whether one was ever shown.
    bool message;
};

TEST_F(SettingsWindowTest, RecorderTakesOnlyCombinationsWithCtrlAltOrSuper) {
    // Escape cancels even with Ctrl held, although Ctrl alone would make a combination acceptable,
    // so it has to be recognised before the modifiers are judged. In the last case the refused K
    // beeps and leaves a message, then the accepted S clears it: one beep, no message.
    const RecordCase cases[] = {
        {"Ctrl+Shift+K", {{40, kCtrl | kShift, "K"}}, false, 40, kCtrl | kShift, "K", 0, false},
        {"Super+F5", {{96, kSuper, "F5"}}, false, 96, kSuper, "F5", 0, false},
        {"Shift+K beeps and keeps recording", {{40, kShift, "K"}}, true, 3, kCtrl | kAlt, "F", 1, true},
        {"K alone beeps", {{40, 0, "K"}}, true, 3, kCtrl | kAlt, "F", 1, true},
        {"Escape cancels", {{53, kCtrl, "Escape"}}, false, 3, kCtrl | kAlt, "F", 0, false},
        {"a key without a code beeps", {{std::nullopt, kCtrl, "ö"}}, true, 3, kCtrl | kAlt, "F", 1, true},
        {"a key without a name is ?", {{10, kCtrl | kAlt, ""}}, false, 10, kCtrl | kAlt, "?", 0, false},
        {"a refused key, then a good one",
         {{40, kShift, "K"}, {1, kCtrl | kAlt, "S"}},
         false,
         1,
         kCtrl | kAlt,
         "S",
         1,
         false},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives each case the same starting point; an accepted key from the case before would
        // otherwise count as the old value.
        settings.setHotKey(3, kCtrl | kAlt, "F");
        recording.clear();
        view.beeps = 0;
        controller->recordHotKey();
        EXPECT_TRUE(view.capture);
        EXPECT_EQ(view.hotKeyTitle, "Press a shortcut…");
        for (const RecordedKey& k : c.keys) controller->recordKey(k);
        EXPECT_EQ(controller->isRecording(), c.stillRecording);
        EXPECT_EQ(view.capture, c.stillRecording);
        EXPECT_EQ(settings.hotKeyCode(), c.code);
        EXPECT_EQ(settings.hotKeyModifiers(), c.modifiers);
        EXPECT_EQ(settings.hotKeyKey(), c.key);
        EXPECT_EQ(view.beeps, c.beeps);
        EXPECT_EQ(!view.hotKeyMessage.empty(), c.message) << view.hotKeyMessage;
        // A refused key reports nothing: the listener hears true once at the start and false only
        // when the recording ends.
        const std::vector<bool> told =
            c.stillRecording ? std::vector<bool>{true} : std::vector<bool>{true, false};
        EXPECT_EQ(recording, told);
        if (!c.stillRecording) {
            EXPECT_EQ(view.hotKeyTitle, settings.hotKeyLabel());
        }
        // Needed for the cases that are still recording: the next recordHotKey() would cancel that
        // recording instead of starting a new one. After a finished recording the call changes
        // nothing.
        controller->stopRecording();
    }
}

TEST_F(SettingsWindowTest, RecorderShowsTheKeysHeldAndStopsWithTheWindow) {
    controller->recordHotKey();
    // The held modifiers replace the prompt as they change, and releasing them all brings it back.
    controller->recordingModifiersChanged(kCtrl);
    EXPECT_EQ(view.hotKeyTitle, "Ctrl+…");
    controller->recordingModifiersChanged(kCtrl | kShift);
    EXPECT_EQ(view.hotKeyTitle, "Ctrl+Shift+…");
    controller->recordingModifiersChanged(0);
    EXPECT_EQ(view.hotKeyTitle, "Press a shortcut…");
    // Pressing the button again cancels.
    controller->recordHotKey();
    EXPECT_FALSE(controller->isRecording());
    EXPECT_EQ(view.hotKeyTitle, "Ctrl+Alt+F");
    EXPECT_EQ(recording, (std::vector<bool>{true, false}));

    // Closing (Ctrl+W), another tab, the window losing the focus: each stops a recording.
    for (auto stop : {+[](SettingsWindowController& c) { c.closeWindow(); },
                      +[](SettingsWindowController& c) { c.selectTab(SettingsTab::search); },
                      +[](SettingsWindowController& c) { c.windowDidResignKey(); },
                      +[](SettingsWindowController& c) { c.windowWillClose(); }}) {
        // The unary plus on each lambda turns it into a plain function pointer, since the elements
        // of the list must share one type.
        recording.clear();
        controller->recordHotKey();
        stop(*controller);
        EXPECT_FALSE(controller->isRecording());
        EXPECT_FALSE(view.capture);
        EXPECT_EQ(recording, (std::vector<bool>{true, false}));
    }
    // Only closeWindow() asks the view to close; the other three just end the recording.
    EXPECT_EQ(view.closed, 1);
    // Keys after the recording ended change nothing.
    controller->recordKey({40, kCtrl, "K"});
    EXPECT_EQ(settings.hotKeyKey(), "F");
}

TEST_F(SettingsWindowTest, ACombinationAnotherProgramHoldsIsRefusedAndTheOldOneStays) {
    // Ctrl+Shift+K has an accepted modifier, so availability is the only reason left to refuse it.
    hotKeys.taken.insert({40, kCtrl | kShift});
    controller->recordHotKey();
    controller->recordKey({40, kCtrl | kShift, "K"});
    EXPECT_EQ(hotKeys.asked.back(), std::make_pair(40u, kCtrl | kShift));
    EXPECT_FALSE(controller->isRecording());
    // Recording ended: the app registers its hot key again, unchanged.
    EXPECT_EQ(recording, (std::vector<bool>{true, false}));
    EXPECT_EQ(settings.hotKeyLabel(), "Ctrl+Alt+F");
    EXPECT_EQ(view.hotKeyTitle, "Ctrl+Alt+F");
    // The message names both the refused combination and the one that stays in force.
    EXPECT_NE(view.hotKeyMessage.find("Ctrl+Shift+K"), std::string::npos) << view.hotKeyMessage;
    EXPECT_NE(view.hotKeyMessage.find("Ctrl+Alt+F"), std::string::npos) << view.hotKeyMessage;
    // The next recording clears the message.
    controller->recordHotKey();
    EXPECT_TRUE(view.hotKeyMessage.empty());
    controller->stopRecording();
    // A hot key another program took before the app started says so when the window opens.
    bool registered = false;
    controller->isHotKeyRegistered = [&] { return registered; };
    // On opening, the controller asks the callback, gets false and reports the stored combination
    // as taken.
    controller->present();
    EXPECT_NE(view.hotKeyMessage.find("Ctrl+Alt+F is used by another program"), std::string::npos)
        << view.hotKeyMessage;
    controller->recordHotKey();
    EXPECT_TRUE(view.hotKeyMessage.empty());
    // The same key code as the refused one but with other modifiers: availability goes by the
    // pair, so this is accepted.
    controller->recordKey({40, kCtrl | kAlt, "K"});
    EXPECT_EQ(settings.hotKeyLabel(), "Ctrl+Alt+K");
    // The change reaches the storage too, as one number with both modifier bits set.
    EXPECT_EQ(storage->stored()["hotKeyModifiers"], json(kCtrl | kAlt));
}

}  // namespace
}  // namespace zendrik
