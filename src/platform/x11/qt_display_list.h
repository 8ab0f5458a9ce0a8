#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "platform/x11/desktop_geometry.h"
#include "screen/display_list.h"

namespace zendrik::x11 {

// The display list from Qt's screens (RandR monitors on X11), in global points: Qt's
// device-independent pixels, flipped with the bottom edge of the primary screen (which so sits at
// y = 0), whether or not a monitor starts at the root's corner. The screen number is the X atom of
// the monitor's name, the same identifier the capture uses. Call from the GUI thread, with a
// QGuiApplication alive; geometry() may be called from any thread.
class QtDisplayList final : public DisplayListPort {
  public:
    std::vector<PlatformScreen> screens() const override;
    std::optional<PlatformScreen> mainScreen() const override;
    Point mouseLocation() const override;
    double primaryHeight() const override;

    // Root pixels ↔ points for the screens as they are now. On the GUI thread it is read from Qt
    // (and kept); on other threads the one read last.
    std::shared_ptr<const DesktopGeometry> geometry() const;

  private:
    mutable std::mutex mutex_;
    mutable std::shared_ptr<const DesktopGeometry> last_ = std::make_shared<DesktopGeometry>();
    mutable std::vector<double> lastKey_;  // Qt's screens when last_ was read
    mutable bool read_ = false;
};

}  // namespace zendrik::x11
