#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "screen/ax_text_tree.h"

namespace zendrik {

// The accessibility-tree port on AT-SPI 2: speaks the AT-SPI D-Bus protocol on the session's
// accessibility bus, with each element read by one batch of pipelined calls and the next elements
// of a walk already in flight. Safe to use from several threads. Applications report screen
// positions in root pixels; `toPoints` (called from any thread) turns such a rectangle into the
// top-left points the reader works in (none: pixels are points).
//
// Where applications report positions relative to their own windows (on Wayland),
// `windowOrigin` gives the top-left corner of a window's content on screen, from the process, the
// window's title and its extents as the application reports them (nothing when it is not known);
// every rectangle then becomes rectangle − the extents of its top-level window + that corner, and
// elements of windows without one have no position.
using AXWindowOrigin =
    std::function<std::optional<Point>(int pid, const std::string& title, const Rect& extents)>;
std::shared_ptr<AXTree> makeAtspiTree(std::function<Rect(const Rect&)> toPoints = {},
                                      AXWindowOrigin windowOrigin = {});

}  // namespace zendrik
