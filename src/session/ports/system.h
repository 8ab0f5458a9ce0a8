#pragma once

#include <functional>

namespace zendrik {

// Desktop services the session reaches outside its own windows.
class SystemServices {
  public:
    virtual ~SystemServices() = default;

    // Opens the desktop's place to grant screen reading (or an explanation where there is none).
    // Called by a click on the "Allow Screen Recording" status button, after the session closed.
    virtual void openScreenRecordingSettings() = 0;
    // The same for accessibility access; called by a click on "Allow Accessibility to scroll".
    virtual void openAccessibilitySettings() = 0;
    // Opens Zendrik's settings window. Called by Cmd-comma after the session closed.
    virtual void openSettingsWindow() = 0;

    // Installs the global scroll-wheel monitor; `onScroll` runs on the main queue for every wheel
    // event anywhere on the desktop. Called when a session opens; replaces an earlier monitor.
    virtual void startScrollMonitor(std::function<void()> onScroll) = 0;
    // Removes the monitor; no call reaches `onScroll` afterwards. Called when the session closes.
    virtual void stopScrollMonitor() = 0;

    // The desktop's accessibility preferences, read at every use.
    virtual bool reduceMotion() const = 0;
    virtual bool increaseContrast() const = 0;
};

}  // namespace zendrik
