#pragma once

#include <cstdint>

#include "base/geometry.h"

namespace zendrik {

// Synthetic pointer and wheel events. Every position is in global points (bottom-left origin,
// y up); the adapter converts to the desktop's convention.
class Input {
  public:
    virtual ~Input() = default;

    // Posts `count` wheel events of `step` pixels each at `at`, about 8 ms apart (the caller's
    // thread may sleep). A negative step scrolls the content down (towards the end of a
    // document), a positive one up. Called by the page scroll (Cmd-Down / Cmd-Up).
    virtual void scrollWheel(Point at, std::int32_t step, int count) = 0;
    // Moves the pointer there; the next physical movement continues from there. Called by
    // Option-Return and Cmd-Return after the session closed.
    virtual void movePointer(Point to) = 0;
    // A left click (button down, then up) at the point. Called 0.15 s after Cmd-Return moved the
    // pointer, only with accessibility access.
    virtual void click(Point at) = 0;
};

// Scrolls by about `points` (negative: page down) as six wheel events of points / 6, rounded
// half away from zero.
void scrollBy(Input& input, Point at, double points);

}  // namespace zendrik
