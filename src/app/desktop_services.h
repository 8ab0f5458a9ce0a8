#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/input/x11_scroll_monitor.h"
#include "session/ports/system.h"
#include "settingswindow/settings_window_ports.h"

namespace zendrik::app {

// The desktop around the app: accessibility preferences (GNOME/GTK settings where present), what
// the desktop grants Zendrik and where the user grants it (for the settings window and the search
// bar's status button alike), and the settings window.
class DesktopServices : public SystemServices, public SystemSettings {
  public:
    std::function<void()> onOpenSettings;
    // Whether the accessibility bus is there and enabled (the accessibility reader's answer).
    std::function<bool()> accessibilityEnabled = [] { return false; };

    // SystemServices: the search bar's status button goes where the settings window's buttons go.
    void openScreenRecordingSettings() override { openScreenRecording(); }
    void openAccessibilitySettings() override { openAccessibility(); }
    void openSettingsWindow() override;
    // Wheel clicks anywhere on the desktop, through XInput 2 raw events; delivered on the main queue.
    void startScrollMonitor(std::function<void()> onScroll) override;
    void stopScrollMonitor() override;
    bool reduceMotion() const override;
    bool increaseContrast() const override;

    // SystemSettings. Screen capture is granted inside an X11 session (every client may read the
    // screen). Accessibility: switched on through the accessibility bus; where that cannot be done,
    // the desktop's accessibility settings open (GNOME, KDE), else a dialog says what to switch on.
    bool screenCaptureGranted() const override;
    bool accessibilityGranted() const override { return accessibilityEnabled(); }
    void openScreenRecording() override;
    void openAccessibility() override;

  private:
    input::X11ScrollMonitor scrollMonitor_;
    std::shared_ptr<int> scrollGeneration_ = std::make_shared<int>(0);
};

// Switches the accessibility bus on (org.a11y.Status.IsEnabled) and, on GNOME, the setting that
// keeps it on across logins. The reason when it could not.
std::optional<std::string> enableAccessibilityBus();

// Tells the user one short thing, once: as a desktop notification (org.freedesktop.Notifications
// on the session bus) that replaces this notifier's previous one, else as the tray's message, else
// in a message box. Main thread.
class Notifier {
  public:
    // Shows the text as the tray's message; false where there is no tray that can.
    std::function<bool(const std::string& title, const std::string& text)> trayMessage;
    // Shows the text in a message box (the same box again, not a second one on top).
    std::function<void(const std::string& text)> showBox;

    void notify(const std::string& text);

  private:
    void fallBack(const std::string& text);

    std::uint32_t lastId_ = 0;  // the notification to replace
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

// Offers to switch the accessibility bus on: a window explaining what it does, which waits for an
// answer without blocking anything else (the hot key and the bar keep working while it shows).
void offerAccessibility();

}  // namespace zendrik::app
