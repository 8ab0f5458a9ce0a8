#pragma once

#include <xcb/xcb.h>

#include <vector>

#include "base/geometry.h"

namespace zendrik::input {

// A reserved edge of the screen as a dock or panel declares it (_NET_WM_STRUT_PARTIAL, or
// _NET_WM_STRUT for the whole edge), in root pixels measured from that edge of the root window.
struct Strut {
    double left = 0, right = 0, top = 0, bottom = 0;
    double leftStartY = 0, leftEndY = 0, rightStartY = 0, rightEndY = 0;
    double topStartX = 0, topEndX = 0, bottomStartX = 0, bottomEndX = 0;
};

// The part of one monitor (root coordinates, top-left origin) that no strut covers. Desktop-wide
// _NET_WORKAREA cannot say this with several monitors: a panel on one monitor would lower the bar on
// all of them, and Qt then ignores the work area altogether.
Rect monitorWorkArea(const Rect& monitor, double rootWidth, double rootHeight,
                     const std::vector<Strut>& struts);

// The struts of the window manager's clients (_NET_CLIENT_LIST).
std::vector<Strut> readStruts(xcb_connection_t* c);

}  // namespace zendrik::input
