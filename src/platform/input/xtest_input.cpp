#include "platform/input/xtest_input.h"

#include <xcb/xtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/input/x11_connection.h"

namespace zendrik::input {

XTestInput::XTestInput(xcb_connection_t* connection, std::function<Point(Point)> toRoot,
                       double wheelStepPixels)
    : conn_(connection),
      toRoot_(std::move(toRoot)),
      wheelStep_(wheelStepPixels > 0 ? wheelStepPixels : 50),
      root_(connection ? rootWindow(connection) : xcb_window_t{0}) {}

std::vector<int> XTestInput::clicksPerBurst(std::int32_t step, int count, double wheelStepPixels) {
    std::vector<int> out(static_cast<std::size_t>(std::max(count, 0)), 0);
    if (count <= 0 || wheelStepPixels <= 0) return out;
    const double total = static_cast<double>(step) * count;
    const long clicks = std::lround(std::abs(total) / wheelStepPixels);
    const int sign = total < 0 ? -1 : 1;
    // Spread evenly; the first bursts take the remainder.
    for (int i = 0; i < count; ++i) {
        const long share = clicks / count + (i < clicks % count ? 1 : 0);
        out[static_cast<std::size_t>(i)] = sign * static_cast<int>(share);
    }
    return out;
}

void XTestInput::motion(Point global) {
    const Point p = toRoot_ ? toRoot_(global) : global;
    xcb_test_fake_input(conn_, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root_,
                        static_cast<std::int16_t>(std::lround(p.x)),
                        static_cast<std::int16_t>(std::lround(p.y)), 0);
}

void XTestInput::button(std::uint8_t b, bool press) {
    xcb_test_fake_input(conn_, press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, b, XCB_CURRENT_TIME,
                        XCB_WINDOW_NONE, 0, 0, 0);
}

void XTestInput::scrollWheel(Point at, std::int32_t step, int count) {
    if (!conn_) return;
    motion(at);
    const auto bursts = clicksPerBurst(step, count, wheelStep_);
    for (std::size_t i = 0; i < bursts.size(); ++i) {
        // Button 5 scrolls the content towards the end (negative step), button 4 back.
        const std::uint8_t b = bursts[i] < 0 ? 5 : 4;
        for (int n = 0; n < std::abs(bursts[i]); ++n) {
            button(b, true);
            button(b, false);
        }
        xcb_flush(conn_);
        if (i + 1 < bursts.size()) std::this_thread::sleep_for(std::chrono::milliseconds(8));
    }
}

void XTestInput::movePointer(Point to) {
    if (!conn_) return;
    motion(to);
    xcb_flush(conn_);
}

void XTestInput::click(Point at) {
    if (!conn_) return;
    motion(at);
    button(1, true);
    button(1, false);
    xcb_flush(conn_);
}

}  // namespace zendrik::input
