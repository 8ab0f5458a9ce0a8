#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/geometry.h"
#include "settingswindow/settings_panes.h"

namespace zendrik {

// The app's entry among the programs the desktop starts at login.
class LoginItem {
  public:
    virtual ~LoginItem() = default;
    // Whether the desktop starts the app at login now (read at every call).
    virtual bool isEnabled() const = 0;
    // Turns it on or off; the reason, fit to show the user, when that failed.
    virtual std::optional<std::string> setEnabled(bool on) = 0;
};

// What the desktop grants Zendrik, and where the user grants it.
class SystemSettings {
  public:
    virtual ~SystemSettings() = default;
    // Whether the displays can be read (always, inside an X11 session).
    virtual bool screenCaptureGranted() const = 0;
    // Whether the accessibility bus is there and switched on.
    virtual bool accessibilityGranted() const = 0;
    // Helps the user grant screen capture (an explanation where the desktop has no such setting).
    virtual void openScreenRecording() = 0;
    // Switches accessibility on, or opens the desktop's accessibility settings, or says what to
    // switch on.
    virtual void openAccessibility() = 0;
};

// Whether the browser extension answers. Blocks for at most the bridge's time-outs: call from a
// background thread.
class ExtensionStatus {
  public:
    virtual ~ExtensionStatus() = default;
    virtual bool isConnected() = 0;
};

// The desktop's global shortcuts.
class HotKeyAvailability {
  public:
    virtual ~HotKeyAvailability() = default;
    // Whether Zendrik could register the combination (code and modifiers in the stored form) now,
    // that is, no other program holds it. Main thread.
    virtual bool isAvailable(std::uint32_t keyCode, std::uint32_t modifiers) = 0;
};

// The rows with a status icon.
enum class StatusRow { screen, accessibility, extension };

// What a status icon shows: a green check, an orange warning, an empty circle, a spinner.
enum class StatusState { good, missing, off, checking };

// The window the controller drives. Frames are in desktop pixels with the origin at the top left
// and y growing downwards; a window keeps its top edge when only its height changes.
class SettingsWindowView {
  public:
    virtual ~SettingsWindowView() = default;

    // The checkbox of option `tag` (its index in the controller's toggles()).
    virtual void setToggle(int tag, bool on) = 0;
    virtual void setClearRecentsEnabled(bool enabled) = 0;
    virtual void setLoginBox(bool on) = 0;
    virtual void setHotKeyTitle(const std::string& title) = 0;
    // The line under the shortcut row; an empty text hides it.
    virtual void setHotKeyMessage(const std::string& message) = 0;
    virtual void showStatus(StatusRow row, StatusState state, const std::string& text) = 0;
    virtual void setOpenButtonHidden(StatusRow row, bool hidden) = 0;
    // The hint under the extension row.
    virtual bool extensionHintHidden() const = 0;
    virtual void setExtensionHintHidden(bool hidden) = 0;
    // A modal alert; returns when the user has dismissed it.
    virtual void showAlert(const std::string& message, const std::string& informative) = 0;
    virtual void beep() = 0;
    // While on, every key pressed in the window goes to the controller's recorder (and the window
    // holds the keyboard, so that other programs' shortcuts do not act).
    virtual void setKeyCapture(bool on) = 0;

    virtual bool isShown() const = 0;
    virtual Rect frame() const = 0;
    // The height of the area the panes are shown in (the frame less the title bar and the tabs).
    virtual double contentHeight() const = 0;
    // The width of the frame around content of the given width.
    virtual double frameWidth(double contentWidth) const = 0;
    // The size the pane of `tab` needs.
    virtual Size paneFittingSize(SettingsTab tab) const = 0;
    virtual SettingsTab selectedTab() const = 0;
    // Shows the pane of `tab` (the tab transition).
    virtual void showTab(SettingsTab tab) = 0;
    virtual void setTitle(const std::string& title) = 0;
    virtual void setFrame(const Rect& frame) = 0;
    // Runs `alongside` and moves the window to `target` in the window's resize time; `done` runs
    // at the end (at once where motion is reduced).
    virtual void animateFrame(const Rect& target, std::function<void()> alongside,
                              std::function<void()> done) = 0;
    virtual void centre() = 0;
    // Brings the window to the front with the keyboard focus.
    virtual void activate() = 0;
    virtual void closeWindow() = 0;
};

}  // namespace zendrik
