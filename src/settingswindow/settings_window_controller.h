#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/geometry.h"
#include "base/scheduler.h"
#include "settings/settings.h"
#include "settingswindow/settings_panes.h"
#include "settingswindow/settings_window_ports.h"

namespace zendrik {

// A key pressed while the shortcut recorder listens.
struct RecordedKey {
    // The key in the stored form (virtual key code), none for a key a shortcut cannot use.
    std::optional<std::uint32_t> code;
    // The modifiers held, in the stored encoding (HotKeyModifier).
    std::uint32_t modifiers = 0;
    // The key as users read it ("K", "F5", "Space"); empty when it has no name.
    std::string label;
};

struct SettingsWindowPorts {
    Settings& settings;
    Scheduler& scheduler;
    SettingsWindowView& view;
    LoginItem& login;
    SystemSettings& system;
    ExtensionStatus& extension;
    HotKeyAvailability& hotKeys;
};

// The settings window's logic: every preference of the store as a checkbox, the shortcut recorder,
// "Open at login", the permission and extension rows, and the window's size as its panes change.
// Main thread only; the extension check runs in the background and comes back to the main queue.
class SettingsWindowController {
  public:
    static constexpr std::uint32_t escapeKeyCode = 53;
    static constexpr double contentWidth = 460;

    explicit SettingsWindowController(const SettingsWindowPorts& ports);
    ~SettingsWindowController();
    SettingsWindowController(const SettingsWindowController&) = delete;
    SettingsWindowController& operator=(const SettingsWindowController&) = delete;

    // Told true when recording starts and false when it stops (the app drops its hot key while a
    // shortcut is recorded and registers it again afterwards).
    std::function<void(bool)> onRecording;
    // Whether the app's hot key is registered now; when it is not (another program holds it), the
    // window says so under the shortcut.
    std::function<bool()> isHotKeyRegistered;

    // The preference key of each checkbox, by its tag, in the order of the panes.
    const std::vector<std::string>& toggles() const { return toggles_; }
    // The tag of the checkbox of a preference, or -1.
    int tagOf(std::string_view key) const;
    // What every control shows now (the view asks once it is built).
    void refreshControls();

    // Shows the window, up to date, in front with the keyboard focus.
    void present();
    // Selects the tab named "general" or "search"; other names are ignored.
    void selectTab(std::string_view name);
    void selectTab(SettingsTab tab);

    // Actions of the controls.
    void toggle(int tag, bool on);
    void toggleLogin(bool on);
    void clearRecents();
    void openScreenSettings();
    void openAXSettings();

    // The shortcut recorder: the button starts recording, or cancels one in progress.
    void recordHotKey();
    void stopRecording();
    bool isRecording() const { return recording_; }
    // While recording: the modifiers held change (the button shows them), a key is pressed.
    void recordingModifiersChanged(std::uint32_t modifiers);
    void recordKey(const RecordedKey& key);

    // Window events.
    void windowDidBecomeKey();
    void windowDidResignKey();
    void windowWillClose();
    // Ctrl+W: closes the window, stopping a recording.
    void closeWindow();

    // Re-reads permissions, extension and login item.
    void refreshStatus();
    // The frame the window takes for the pane of `tab`: same left and top edges, the pane's height.
    std::optional<Rect> windowFrame(SettingsTab tab) const;
    void fitWindow();
    void resizeWindow(const Rect& target, const std::function<void()>& alongside);
    // A pane's content changed its height.
    void paneChanged(SettingsTab tab);

    int extensionChecks() const { return chromeCheck_; }

  private:
    void settingsChanged();
    void extensionChecked(int check, bool connected);
    std::string title(SettingsTab tab) const;

    Settings& settings_;
    Scheduler& scheduler_;
    SettingsWindowView& view_;
    LoginItem& login_;
    SystemSettings& system_;
    ExtensionStatus& extension_;
    HotKeyAvailability& hotKeys_;

    std::vector<std::string> toggles_;
    bool recording_ = false;
    int chromeCheck_ = 0;
    std::optional<Rect> pendingFrame_;
    ObserverToken observer_;
    // Background checks reach the controller only while it exists.
    std::shared_ptr<SettingsWindowController*> self_;
};

}  // namespace zendrik
