#pragma once

#include "screen/display_list.h"

namespace zendrik::x11 {

// The display list from Qt's screens (RandR monitors on X11). Frames are turned into global
// coordinates (bottom-left origin) with the height of the screen at the top-left origin; the
// screen number is the X atom of the monitor's name, the same identifier the capture uses.
// Call from the GUI thread, with a QGuiApplication alive.
class QtDisplayList final : public DisplayListPort {
  public:
    std::vector<PlatformScreen> screens() const override;
    std::optional<PlatformScreen> mainScreen() const override;
    Point mouseLocation() const override;
};

}  // namespace zendrik::x11
