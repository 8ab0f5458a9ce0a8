#pragma once

#include <functional>
#include <memory>

#include "settingswindow/login_item.h"
#include "settingswindow/settings_window_controller.h"
#include "settingswindow/views/settings_window.h"

namespace zendrik::app {

// Whether the companion extension answers, through the browser bridge.
class BridgeExtensionStatus : public ExtensionStatus {
  public:
    bool isConnected() override;
};

// A trial grab of the combination on Qt's X connection, released at once; on sway, whether its
// configuration leaves the combination free.
class X11HotKeyAvailability : public HotKeyAvailability {
  public:
    bool isAvailable(std::uint32_t keyCode, std::uint32_t modifiers) override;
};

// The executable of this process (for the login item), empty when it cannot be found.
std::string ownExecutable();

// The settings window with its controller and the adapters it runs on. Made on first use, kept
// for the life of the app.
class SettingsWindowHost {
  public:
    SettingsWindowHost(Settings& settings, Scheduler& scheduler, SystemSettings& system,
                       std::function<bool()> reduceMotion);
    ~SettingsWindowHost();

    SettingsWindowController& controller() { return *controller_; }
    views::SettingsWindow& window() { return *window_; }

  private:
    XdgAutostart login_;
    BridgeExtensionStatus extension_;
    X11HotKeyAvailability hotKeys_;
    std::unique_ptr<views::SettingsWindow> window_;
    std::unique_ptr<SettingsWindowController> controller_;
};

}  // namespace zendrik::app
