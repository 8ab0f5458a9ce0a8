#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "session/ports/input.h"

struct zwlr_virtual_pointer_v1;

namespace zendrik::wayland {

class Connection;
class SwayDesktop;

// Synthetic pointer input through wlr-virtual-pointer on a connection of its own: absolute moves
// over the box around every output, left clicks, and wheel clicks (discrete axis steps). Modifiers
// the user holds stay held: a Wayland client cannot see or lift them outside its own windows.
class VirtualPointerInput final : public Input {
  public:
    // `moved` hears every move, in layout coordinates.
    VirtualPointerInput(const SwayDesktop& desktop, std::function<void(Point)> moved);
    ~VirtualPointerInput() override;

    void wheel(Point at, int clicks) override;
    void movePointer(Point to) override;
    void click(Point at) override;

  private:
    // Moves there; false without a virtual pointer.
    bool moveTo(Point global);
    bool ready();

    const SwayDesktop& desktop_;
    std::function<void(Point)> moved_;
    std::mutex mutex_;
    std::unique_ptr<Connection> connection_;
    zwlr_virtual_pointer_v1* pointer_ = nullptr;
};

}  // namespace zendrik::wayland
