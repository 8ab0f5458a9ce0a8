#pragma once

#include <xcb/xcb.h>

#include <functional>

#include "session/ports/input.h"

namespace zendrik::input {

// Synthetic pointer, click and wheel events through XTest. Positions arrive in global points
// (bottom-left origin, y up) and go to the server as root pixels (top-left origin).
//
// XTest has no pixel scrolling: a wheel click scrolls whatever the target application makes of
// it (Qt widgets 3 lines, xterm 5 lines). The adapter counts `wheelStepPixels` per click — 50 px by
// default, about three lines of ordinary UI text — and posts as many clicks as bring the total
// closest to the asked distance, spread over the asked number of bursts.
class XTestInput : public Input {
  public:
    // `toRoot` turns global points into root pixels.
    XTestInput(xcb_connection_t* connection, std::function<Point(Point)> toRoot, double wheelStepPixels = 50);

    void scrollWheel(Point at, std::int32_t step, int count) override;
    void movePointer(Point to) override;
    void click(Point at) override;

    // The wheel clicks per burst for a total of step × count pixels (negative: down), exposed for
    // tests: their sum is the closest whole number of clicks to the total.
    static std::vector<int> clicksPerBurst(std::int32_t step, int count, double wheelStepPixels);

  private:
    void motion(Point global);
    void button(std::uint8_t button, bool press);

    xcb_connection_t* conn_;
    std::function<Point(Point)> toRoot_;
    double wheelStep_;
    xcb_window_t root_;
};

}  // namespace zendrik::input
