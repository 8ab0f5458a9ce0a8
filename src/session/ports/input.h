#pragma once

#include "base/geometry.h"

namespace zendrik {

// Synthetic pointer and wheel events. Every position is in global points (bottom-left origin,
// y up); the adapter converts to the desktop's convention.
//
// Wheel clicks and clicks carry no modifier the user still holds from Zendrik's own shortcut
// (Ctrl+Down, Ctrl+Return): a wheel click with Ctrl zooms a browser, a click with Ctrl opens a link
// in a new tab. The adapter waits for the user to let go, about half a second at most, and
// otherwise takes the held modifiers out around its events; it leaves the keyboard as the user
// holds it. So both calls may block for that long: they are made on the input queue
// (Queues::input), never on the main thread.
class Input {
  public:
    virtual ~Input() = default;

    // Posts `clicks` wheel clicks at `at`: negative scrolls the content towards the end of a
    // document (down), positive back. How far a click moves is the application's business; the
    // page scroll measures it. Called by the page scroll (Ctrl+Down / Ctrl+Up).
    virtual void wheel(Point at, int clicks) = 0;
    // Moves the pointer there; the next physical movement continues from there. Called on the main
    // thread by Alt+Return and Ctrl+Return after the session closed.
    virtual void movePointer(Point to) = 0;
    // A left click (button down, then up) at the point. Called 0.15 s after Ctrl+Return moved the
    // pointer.
    virtual void click(Point at) = 0;
};

}  // namespace zendrik
