/*
 * Drives the settings window through abstract ports: it reads the store, the permissions, the
 * login item and the extension, and tells the view what to show. User actions go the other way,
 * from the view into the store or the system, after which the state is read again and not assumed.
 * Work that finishes later, such as store notifications, the extension check and the end of a
 * resize, reaches the controller through a weak pointer to a shared cell. The recorder is a small
 * state machine around recording_, and pendingFrame_ remembers where a running resize is heading.
 */
#include "settingswindow/settings_window_controller.h"

#include <algorithm>

#include "base/l10n.h"

namespace zendrik {

namespace {

// A shortcut needs at least one of these; Shift may be added but is not enough alone.
constexpr std::uint32_t kShortcutModifiers =
    HotKeyModifier::command | HotKeyModifier::option | HotKeyModifier::control;
constexpr std::uint32_t kAllModifiers = kShortcutModifiers | HotKeyModifier::shift;

const SettingsPaneSpec* paneOf(SettingsTab tab) {
    for (const SettingsPaneSpec& p : settingsPanes())
        if (p.tab == tab) return &p;
    return nullptr;
}

}  // namespace

SettingsWindowController::SettingsWindowController(const SettingsWindowPorts& p)
    : settings_(p.settings),
      scheduler_(p.scheduler),
      view_(p.view),
      login_(p.login),
      system_(p.system),
      extension_(p.extension),
      hotKeys_(p.hotKeys),
      self_(std::make_shared<SettingsWindowController*>(this)) {
    // The index an option gets here is its tag, which the window must reproduce when it creates
    // the checkboxes.
    for (const SettingsPaneSpec& pane : settingsPanes())
        for (const SettingsGroup& group : pane.groups)
            for (const SettingsItem& item : group.items)
                if (item.kind == SettingsItem::Kind::option) toggles_.emplace_back(item.key);
    // The callback holds the cell weakly and not `this`, so a notification still queued when the
    // controller is gone finds nothing to call.
    std::weak_ptr<SettingsWindowController*> weak = self_;
    observer_ = settings_.observe(Delivery::mainQueue, [weak] {
        if (auto self = weak.lock(); self && *self) (*self)->settingsChanged();
    });
}

SettingsWindowController::~SettingsWindowController() {
    // Ends the notifications before the cell is cleared. Clearing it also stops a callback that
    // already holds the cell from reaching this object.
    observer_.reset();
    *self_ = nullptr;
}

int SettingsWindowController::tagOf(std::string_view key) const {
    auto it = std::find(toggles_.begin(), toggles_.end(), key);
    return it == toggles_.end() ? -1 : static_cast<int>(it - toggles_.begin());
}

// Falls back to "General" if the table has no pane for the tab.
std::string SettingsWindowController::title(SettingsTab tab) const {
    const SettingsPaneSpec* pane = paneOf(tab);
    return L("%@ — Zendrik Settings", L(pane ? pane->title : "General"));
}

void SettingsWindowController::refreshControls() {
    settingsChanged();
    if (!recording_) view_.setHotKeyTitle(settings_.hotKeyLabel());
    view_.setTitle(title(view_.selectedTab()));
}

// Pushes the complete state without looking for what changed. This cannot loop back into the
// store, since the window reports clicks and not changes made by code.
void SettingsWindowController::settingsChanged() {
    for (std::size_t i = 0; i < toggles_.size(); ++i)
        view_.setToggle(static_cast<int>(i), settings_.boolValue(toggles_[i]));
    view_.setClearRecentsEnabled(!settings_.recentSearches().empty());
    // During a recording the button shows the prompt or the held modifiers, which a store change
    // must not overwrite.
    if (!recording_) view_.setHotKeyTitle(settings_.hotKeyLabel());
}

// ---- Showing the window

void SettingsWindowController::present() {
    // The order matters: the status can show or hide lines and so change the pane's height,
    // fitting then settles the size, and centring needs that final size. A window already shown
    // stays where the user put it.
    refreshStatus();
    fitWindow();
    if (!view_.isShown()) view_.centre();
    view_.activate();
}

void SettingsWindowController::selectTab(std::string_view name) {
    if (auto tab = tabNamed(name)) selectTab(*tab);
}

void SettingsWindowController::selectTab(SettingsTab tab) {
    // Leaves a recording alone when the current tab is chosen again; a real change of tab ends it.
    if (tab == view_.selectedTab()) return;
    stopRecording();
    // Handed to the resize so that the panes change as the window starts to move, after the new
    // pane's size has been read.
    auto transition = [this, tab] { view_.showTab(tab); };
    if (auto target = windowFrame(tab))
        resizeWindow(*target, transition);
    else
        transition();
    view_.setTitle(title(tab));
    // Measures again now that the pane is showing. If the size is the same, resizeWindow sees that
    // it is already heading there and does nothing.
    fitWindow();
}

void SettingsWindowController::windowDidBecomeKey() {
    // Permissions may have been changed in another program while this window was in the
    // background.
    refreshStatus();
}

void SettingsWindowController::windowDidResignKey() {
    // Keys pressed elsewhere never reach the recorder; the hot key must not stay dropped meanwhile.
    stopRecording();
}

void SettingsWindowController::windowWillClose() {
    stopRecording();
}

void SettingsWindowController::closeWindow() {
    // Closing the window leads to windowWillClose, which stops the recording again; the second
    // call has no effect.
    stopRecording();
    view_.closeWindow();
}

// ---- Status rows

void SettingsWindowController::refreshStatus() {
    if (system_.screenCaptureGranted()) {
        view_.showStatus(StatusRow::screen, StatusState::good, L("Granted"));
        view_.setOpenButtonHidden(StatusRow::screen, true);
    } else {
        view_.showStatus(StatusRow::screen, StatusState::missing, L("Not available"));
        view_.setOpenButtonHidden(StatusRow::screen, false);
    }
    if (system_.accessibilityGranted()) {
        view_.showStatus(StatusRow::accessibility, StatusState::good, L("Granted"));
        view_.setOpenButtonHidden(StatusRow::accessibility, true);
    } else {
        // Shown as off and not as missing, because the app can work without accessibility but not
        // without screen capture.
        view_.showStatus(StatusRow::accessibility, StatusState::off, L("Not granted"));
        view_.setOpenButtonHidden(StatusRow::accessibility, false);
    }

    view_.showStatus(StatusRow::extension, StatusState::checking, L("Checking…"));
    // Numbers this check so that extensionChecked can tell the latest answer from earlier ones.
    const int check = ++chromeCheck_;
    std::weak_ptr<SettingsWindowController*> weak = self_;
    // The task takes the ports by pointer so that it never touches the controller off the main
    // thread. The ports must therefore outlive any check still queued or running.
    ExtensionStatus* extension = &extension_;
    Scheduler* scheduler = &scheduler_;
    scheduler_.postBackground([weak, extension, scheduler, check] {
        const bool connected = extension->isConnected();
        scheduler->postMain([weak, check, connected] {
            if (auto self = weak.lock(); self && *self) (*self)->extensionChecked(check, connected);
        });
    });

    view_.setLoginBox(login_.isEnabled());

    // While recording, the app's hot key is dropped on purpose, so its absence then says nothing
    // about other programs.
    if (!recording_ && isHotKeyRegistered && !isHotKeyRegistered())
        view_.setHotKeyMessage(
            L("%@ is used by another program, so it does nothing. Record another shortcut.",
              settings_.hotKeyLabel()));
}

void SettingsWindowController::extensionChecked(int check, bool connected) {
    // A check overtaken by a newer one says nothing about now.
    if (check != chromeCheck_) return;
    if (connected)
        view_.showStatus(StatusRow::extension, StatusState::good, L("Connected"));
    else
        view_.showStatus(StatusRow::extension, StatusState::off, L("Not connected"));
    const bool hide = connected;
    // The window is refitted only when the hint really appears or disappears, not after each
    // check.
    if (view_.extensionHintHidden() != hide) {
        view_.setExtensionHintHidden(hide);
        paneChanged(SettingsTab::general);
    }
}

// ---- Actions

void SettingsWindowController::toggle(int tag, bool on) {
    if (tag < 0 || static_cast<std::size_t>(tag) >= toggles_.size()) return;
    settings_.setBool(toggles_[static_cast<std::size_t>(tag)], on);
}

void SettingsWindowController::toggleLogin(bool on) {
    if (auto error = login_.setEnabled(on))
        view_.showAlert(L("Couldn’t change Open at Login"),
                        L("%@\n\nTip: the app must be in the Applications folder.", *error));
    // The box shows what the desktop will really do.
    refreshStatus();
}

void SettingsWindowController::clearRecents() {
    settings_.clearRecentSearches();
}

void SettingsWindowController::openScreenSettings() {
    system_.openScreenRecording();
    // A grant made later, outside this window, is picked up when the window gets the focus again.
    refreshStatus();
}

void SettingsWindowController::openAXSettings() {
    system_.openAccessibility();
    refreshStatus();
}

// ---- The shortcut recorder

void SettingsWindowController::recordHotKey() {
    if (recording_) {
        stopRecording();
        return;
    }
    recording_ = true;
    view_.setHotKeyMessage({});
    view_.setHotKeyTitle(L("Press a shortcut…"));
    // The app's hot key is let go before the keys are captured, so that pressing the current
    // shortcut can reach the recorder.
    if (onRecording) onRecording(true);
    view_.setKeyCapture(true);
}

void SettingsWindowController::stopRecording() {
    // Focus loss, closing, hiding and tab changes may all call this in turn; the guard keeps one
    // onRecording(false) for each onRecording(true).
    if (!recording_) return;
    recording_ = false;
    view_.setKeyCapture(false);
    view_.setHotKeyTitle(settings_.hotKeyLabel());
    // Comes last, so that the app registers its hot key after the capture has ended and with
    // whatever the store holds by then.
    if (onRecording) onRecording(false);
}

void SettingsWindowController::recordingModifiersChanged(std::uint32_t modifiers) {
    if (!recording_) return;
    modifiers &= kAllModifiers;
    view_.setHotKeyTitle(modifiers ? hotKeyText(modifiers, "") + "+…" : L("Press a shortcut…"));
}

void SettingsWindowController::recordKey(const RecordedKey& key) {
    if (!recording_) return;
    // Tested before the modifiers, so Escape cancels whatever is held with it and cannot become a
    // shortcut itself.
    if (key.code == escapeKeyCode) {
        stopRecording();
        return;
    }
    const std::uint32_t modifiers = key.modifiers & kAllModifiers;
    // Shift+K, for instance, leaves nothing after this mask: it beeps, explains, and recording
    // goes on.
    if (!(modifiers & kShortcutModifiers)) {
        view_.beep();
        view_.setHotKeyMessage(L("Hold Ctrl, Alt or Super with the key."));
        recordingModifiersChanged(modifiers);
        return;
    }
    // Tests whether a code is present and not its value, so a key whose code is 0 is accepted.
    if (!key.code) {
        view_.beep();
        view_.setHotKeyMessage(L("This key can’t be part of a shortcut."));
        recordingModifiersChanged(modifiers);
        return;
    }
    const std::string label = key.label.empty() ? "?" : key.label;
    // The app's own hot key is dropped while recording, so only another program can hold it.
    if (!hotKeys_.isAvailable(*key.code, modifiers)) {
        const std::string taken = hotKeyText(modifiers, label);
        // Nothing was stored, so stopping puts the old label back on the button, and the message
        // then names that shortcut as the one that stays.
        stopRecording();
        view_.setHotKeyMessage(L("%@ is already used by another program. The shortcut stays %@.", taken,
                                 settings_.hotKeyLabel()));
        return;
    }
    view_.setHotKeyMessage({});
    // Must come before stopRecording, which reads the label from the store and tells the app to
    // register its hot key again.
    settings_.setHotKey(*key.code, modifiers, label);
    stopRecording();
}

// ---- The window's size

std::optional<Rect> SettingsWindowController::windowFrame(SettingsTab tab) const {
    const Size fitting = view_.paneFittingSize(tab);
    const Rect frame = view_.frame();
    // Whatever the frame has beyond the content area stays constant: with a frame of 500 and
    // content of 440 it is 60, so a pane of 380 gives a frame of 440.
    const double titleBar = frame.height - view_.contentHeight();
    const double height = fitting.height + titleBar;
    // Top-left coordinates: keeping y keeps the top edge.
    return Rect(frame.x, frame.y, view_.frameWidth(contentWidth), height);
}

void SettingsWindowController::fitWindow() {
    if (auto target = windowFrame(view_.selectedTab())) resizeWindow(*target, {});
}

void SettingsWindowController::resizeWindow(const Rect& target, const std::function<void()>& alongside) {
    // A hidden window is not animated. The pane is switched first, so that the new size is applied
    // to the right one.
    if (!view_.isShown()) {
        if (alongside) alongside();
        view_.setFrame(target);
        return;
    }
    // During an animation frame() is a size in between, so the pending target is what counts.
    // Asking for the same target again must not restart the movement, yet `alongside` still has to
    // run.
    if (pendingFrame_ == target || (!pendingFrame_ && view_.frame() == target)) {
        if (alongside) alongside();
        return;
    }
    // Set before the call because the view may run `done` at once, which clears it again.
    pendingFrame_ = target;
    std::weak_ptr<SettingsWindowController*> weak = self_;
    // The comparison keeps the end of an older movement from clearing a newer target.
    view_.animateFrame(target, alongside, [weak, target] {
        if (auto self = weak.lock(); self && *self && (*self)->pendingFrame_ == target)
            (*self)->pendingFrame_.reset();
    });
}

void SettingsWindowController::paneChanged(SettingsTab tab) {
    // Another pane's size is read when it is selected.
    if (tab == view_.selectedTab()) fitWindow();
}

}  // namespace zendrik
