#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <functional>
#include <vector>

#include "session/ports/input.h"

namespace zendrik::input {

// Synthetic pointer, click and wheel events through XTest. Positions arrive in global points
// (bottom-left origin, y up) and go to the server as root pixels (top-left origin).
//
// XTest has no pixel scrolling: a wheel click scrolls whatever the target application makes of it
// (Qt widgets 3 lines, xterm 5 lines, a browser about 100 px); the session measures it.
//
// Events sent while the user still holds a modifier arrive with it (Ctrl+wheel zooms, Ctrl+click
// opens a new tab), so wheel() and click() first wait, up to `modifierWait`, for every modifier key
// to be up. If some are still down then, they are released through XTest around the events and
// pressed again afterwards, but only those that the release did take up (keys held on another
// device than XTest's cannot be lifted that way; pressing them through XTest would leave them
// stuck once the user lets go).
class XTestInput : public Input {
  public:
    // `toRoot` turns global points into root pixels.
    XTestInput(xcb_connection_t* connection, std::function<Point(Point)> toRoot,
               std::chrono::milliseconds modifierWait = std::chrono::milliseconds(500));

    void wheel(Point at, int clicks) override;
    void movePointer(Point to) override;
    void click(Point at) override;

    // The keycodes of modifier keys (Shift, Control, Alt, Super, ...) that are down now.
    std::vector<xcb_keycode_t> heldModifiers();

  private:
    void motion(Point global);
    void button(std::uint8_t button, bool press);
    void key(xcb_keycode_t key, bool press);
    void sync();
    // Sends what `post` queues with no modifier held, as described above.
    void withoutModifiers(const std::function<void()>& post);

    xcb_connection_t* conn_;
    std::function<Point(Point)> toRoot_;
    std::chrono::milliseconds modifierWait_;
    xcb_window_t root_;
};

}  // namespace zendrik::input
