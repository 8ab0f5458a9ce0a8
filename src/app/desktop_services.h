#pragma once

#include <functional>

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
    // X11 offers no global wheel monitor to an ordinary client without XInput 2 raw events; the
    // session then relies on change reports alone.
    void startScrollMonitor(std::function<void()>) override {}
    void stopScrollMonitor() override {}
    bool reduceMotion() const override;
    bool increaseContrast() const override;
};

// Offers to switch the accessibility bus on (a dialog explaining what it does). Answers whether
// the user switched it on.
bool promptForAccessibility();

}  // namespace zendrik::app
