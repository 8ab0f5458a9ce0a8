/*
 * Drives a virtual pointer device of the compositor over a private Wayland connection. The public
 * calls take the mutex and go through moveTo(), which has ready() make or renew the connection and
 * the device before it sends the position. Clicks and wheel steps follow on the same device once
 * the move has been sent. Without a device a call does nothing, and the next one tries again.
 */
#include "platform/wayland/virtual_pointer_input.h"

#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "base/log.h"
#include "platform/wayland/sway_desktop.h"
#include "platform/wayland/wayland_connection.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace zendrik::wayland {
namespace {

// Wayland event times are 32-bit milliseconds with no fixed starting point, so the cut to 32 bits,
// which wraps after about 49.7 days, is within the protocol.
std::uint32_t nowMs() {
    using namespace std::chrono;
    return static_cast<std::uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// One wheel click as a mouse wheel reports it (libinput's 15 degrees).
constexpr double kStepValue = 15;

}  // namespace

VirtualPointerInput::VirtualPointerInput(const SwayDesktop& desktop, std::function<void(Point)> moved)
    : desktop_(desktop), moved_(std::move(moved)) {
    // The device from the start: where the seat had no pointer before (touch only, headless), the
    // applications take one up when it appears, which takes a moment; a first move made together
    // with the device would reach none of them.
    std::lock_guard lock(mutex_);
    // The result may be ignored: after a failure the object stays usable, since moveTo() calls
    // ready() again.
    ready();
}

VirtualPointerInput::~VirtualPointerInput() {
    std::lock_guard lock(mutex_);
    // The pointer is a proxy on the connection's display, so it has to be destroyed while the
    // connection still exists.
    if (pointer_) zwlr_virtual_pointer_v1_destroy(pointer_);
    pointer_ = nullptr;
    connection_.reset();
}

// Call with mutex_ held. A broken connection is replaced here, along with the pointer made on it.
bool VirtualPointerInput::ready() {
    if (connection_ && !connection_->ok()) {
        pointer_ = nullptr;  // went with the connection
        connection_.reset();
    }
    if (!connection_) {
        connection_ = std::make_unique<Connection>();
        if (!connection_->ok() || !connection_->pointerManager()) {
            logLine("Zendrik: no virtual pointer: " +
                    (connection_->ok() ? std::string("the compositor offers none") : connection_->error()));
            // Dropping the connection makes the next call start afresh instead of keeping one that
            // has no pointer manager.
            connection_.reset();
            return false;
        }
        pointer_ = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(connection_->pointerManager(),
                                                                          connection_->seat());
    }
    connection_->dispatchAvailable();  // output changes, so that nothing piles up
    return pointer_ != nullptr;
}

// Call with mutex_ held. The position is sent relative to the box around the outputs, because the
// protocol takes no negative values: with a box from x = -1920, 3840 wide, layout x = 100 is sent
// as 2020 of 3840, and x = 5000 is clamped to 3839.
bool VirtualPointerInput::moveTo(Point global) {
    if (!ready()) return false;
    const auto layout = desktop_.layout();
    const Rect box = layout->bounds();
    if (box.isEmpty()) return false;
    const Point p = layout->toLayout(global);
    const double x = std::clamp(p.x - box.x, 0.0, box.width - 1),
                 y = std::clamp(p.y - box.y, 0.0, box.height - 1);
    zwlr_virtual_pointer_v1_motion_absolute(pointer_, nowMs(), static_cast<std::uint32_t>(std::lround(x)),
                                            static_cast<std::uint32_t>(std::lround(y)),
                                            static_cast<std::uint32_t>(box.width),
                                            static_cast<std::uint32_t>(box.height));
    zwlr_virtual_pointer_v1_frame(pointer_);
    connection_->flush();
    // Reports the rounded and clamped point that was sent, not the one asked for. The mutex is
    // held during the call, so `moved_` must not call back into this object or it would deadlock.
    if (moved_) moved_(Point{box.x + std::lround(x), box.y + std::lround(y)});
    return true;
}

void VirtualPointerInput::movePointer(Point to) {
    std::lock_guard lock(mutex_);
    moveTo(to);
}

void VirtualPointerInput::click(Point at) {
    std::lock_guard lock(mutex_);
    if (!moveTo(at)) return;
    zwlr_virtual_pointer_v1_button(pointer_, nowMs(), BTN_LEFT, WL_POINTER_BUTTON_STATE_PRESSED);
    zwlr_virtual_pointer_v1_frame(pointer_);
    // Flushed before the pause; otherwise press and release would leave together and the 30 ms
    // would not lie between them. The mutex stays held, so no other move turns the click into a
    // drag.
    connection_->flush();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    zwlr_virtual_pointer_v1_button(pointer_, nowMs(), BTN_LEFT, WL_POINTER_BUTTON_STATE_RELEASED);
    zwlr_virtual_pointer_v1_frame(pointer_);
    connection_->flush();
}

void VirtualPointerInput::wheel(Point at, int clicks) {
    std::lock_guard lock(mutex_);
    // Zero clicks return before the move, leaving the pointer where it is.
    if (clicks == 0 || !moveTo(at)) return;
    // Wayland's vertical axis grows downwards; negative clicks scroll towards the end.
    const int steps = -clicks;
    // Source and axis belong to one frame. For clicks = -2, steps is 2 and the axis value 30,
    // which scrolls down.
    zwlr_virtual_pointer_v1_axis_source(pointer_, WL_POINTER_AXIS_SOURCE_WHEEL);
    zwlr_virtual_pointer_v1_axis_discrete(pointer_, nowMs(), WL_POINTER_AXIS_VERTICAL_SCROLL,
                                          wl_fixed_from_double(steps * kStepValue), steps);
    zwlr_virtual_pointer_v1_frame(pointer_);
    connection_->flush();
}

}  // namespace zendrik::wayland
