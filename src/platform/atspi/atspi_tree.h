#pragma once

#include <functional>
#include <memory>

#include "screen/ax_text_tree.h"

namespace zendrik {

// The accessibility-tree port on AT-SPI 2: speaks the AT-SPI D-Bus protocol on the session's
// accessibility bus, with each element read by one batch of pipelined calls and the next elements
// of a walk already in flight. Safe to use from several threads. Applications report screen
// positions in root pixels; `toPoints` (called from any thread) turns such a rectangle into the
// top-left points the reader works in (none: pixels are points).
std::shared_ptr<AXTree> makeAtspiTree(std::function<Rect(const Rect&)> toPoints = {});

}  // namespace zendrik
