#pragma once

#include <functional>

#include "platform/input/x11_scroll_monitor.h"
#include "session/ports/system.h"

namespace zendrik::app {

// The desktop around the session: accessibility preferences (GNOME/GTK settings where present),
// the explanations behind the permission buttons, and the settings window.
class DesktopServices : public SystemServices {
  public:
    std::function<void()> onOpenSettings;

    void openScreenRecordingSettings() override;
    void openAccessibilitySettings() override;
    void openSettingsWindow() override;
    // Wheel clicks anywhere on the desktop, through XInput 2 raw events; delivered on the main queue.
    void startScrollMonitor(std::function<void()> onScroll) override;
    void stopScrollMonitor() override;
    bool reduceMotion() const override;
    bool increaseContrast() const override;

  private:
    input::X11ScrollMonitor scrollMonitor_;
    std::shared_ptr<int> scrollGeneration_ = std::make_shared<int>(0);
};

// Offers to switch the accessibility bus on: a window explaining what it does, which waits for an
// answer without blocking anything else (the hot key and the bar keep working while it shows).
void offerAccessibility();

}  // namespace zendrik::app
