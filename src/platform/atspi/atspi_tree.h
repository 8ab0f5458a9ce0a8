#pragma once

#include <memory>

#include "screen/ax_text_tree.h"

namespace zendrik {

// The accessibility-tree port on AT-SPI 2: speaks the AT-SPI D-Bus protocol on the session's
// accessibility bus, with each element read by one batch of pipelined calls and the next elements
// of a walk already in flight. Safe to use from several threads.
std::shared_ptr<AXTree> makeAtspiTree();

}  // namespace zendrik
