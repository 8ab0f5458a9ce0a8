/*
 * Works out how much of one monitor is left beside docks and panels. readStruts() collects the
 * reserved edges that client windows declare, and monitorWorkArea() cuts them out of a monitor's
 * rectangle without touching the X server. Struts are measured from the edges of the whole root
 * window, so the calculation needs the root's size as well as the monitor's.
 */
#include "platform/input/work_area.h"

#include <algorithm>

#include "platform/input/x11_connection.h"

namespace zendrik::input {

namespace {
bool overlaps(double a0, double a1, double b0, double b1) {
    // Half-open ranges: ones that merely touch do not overlap. Strut ends are inclusive, hence the
    // callers' + 1: a panel over 0–1919 becomes 0–1920 and leaves a monitor starting at 1920
    // alone.
    return a0 < b1 && b0 < a1;
}
}  // namespace

Rect monitorWorkArea(const Rect& m, double rootWidth, double rootHeight, const std::vector<Strut>& struts) {
    double x0 = m.minX(), y0 = m.minY(), x1 = m.maxX(), y1 = m.maxY();
    for (const Strut& s : struts) {
        // Each reserved band runs from its root edge inwards over its start–end range.
        if (s.top > 0 && overlaps(s.topStartX, s.topEndX + 1, m.minX(), m.maxX()) && s.top > m.minY())
            y0 = std::max(y0, std::min(s.top, m.maxY()));
        // With a root 1440 high and a bottom strut of 40, the band starts at 1400: a monitor
        // ending at 1440 is cut to 1400, one ending at 1080 is not reached. The inner max keeps
        // the edge within the monitor.
        if (s.bottom > 0 && overlaps(s.bottomStartX, s.bottomEndX + 1, m.minX(), m.maxX()) &&
            rootHeight - s.bottom < m.maxY())
            y1 = std::min(y1, std::max(rootHeight - s.bottom, m.minY()));
        if (s.left > 0 && overlaps(s.leftStartY, s.leftEndY + 1, m.minY(), m.maxY()) && s.left > m.minX())
            x0 = std::max(x0, std::min(s.left, m.maxX()));
        if (s.right > 0 && overlaps(s.rightStartY, s.rightEndY + 1, m.minY(), m.maxY()) &&
            rootWidth - s.right < m.maxX())
            x1 = std::min(x1, std::max(rootWidth - s.right, m.minX()));
    }
    // The whole monitor comes back then, even if other struts alone would have left some room.
    if (x1 <= x0 || y1 <= y0) return m;  // a strut that would leave nothing is ignored
    return {x0, y0, x1 - x0, y1 - y0};
}

std::vector<Strut> readStruts(xcb_connection_t* c) {
    std::vector<Strut> out;
    if (!c) return out;
    const xcb_window_t root = rootWindow(c);
    Reply<xcb_get_property_reply_t> list(xcb_get_property_reply(
        c, xcb_get_property(c, 0, root, atom(c, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW, 0, 4096), nullptr));
    if (!list || list->format != 32) return out;
    const auto* windows = static_cast<const xcb_window_t*>(xcb_get_property_value(list.get()));
    const int n = xcb_get_property_value_length(list.get()) / 4;
    const xcb_atom_t partial = atom(c, "_NET_WM_STRUT_PARTIAL"), full = atom(c, "_NET_WM_STRUT");
    for (int i = 0; i < n; ++i) {
        Reply<xcb_get_property_reply_t> p(xcb_get_property_reply(
            c, xcb_get_property(c, 0, windows[i], partial, XCB_ATOM_CARDINAL, 0, 12), nullptr));
        // The partial form has twelve 32-bit values, 48 bytes; anything shorter falls back to the
        // four-value form, 16 bytes.
        bool isPartial = p && p->format == 32 && xcb_get_property_value_length(p.get()) >= 48;
        if (!isPartial)
            p.reset(xcb_get_property_reply(
                c, xcb_get_property(c, 0, windows[i], full, XCB_ATOM_CARDINAL, 0, 4), nullptr));
        if (!p || p->format != 32 || xcb_get_property_value_length(p.get()) < 16) continue;
        const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(p.get()));
        // Both forms begin with left, right, top, bottom.
        Strut s{double(v[0]), double(v[1]), double(v[2]), double(v[3])};
        if (isPartial) {
            s.leftStartY = v[4], s.leftEndY = v[5], s.rightStartY = v[6], s.rightEndY = v[7];
            s.topStartX = v[8], s.topEndX = v[9], s.bottomStartX = v[10], s.bottomEndX = v[11];
        } else {
            // The whole edge.
            s.leftStartY = s.rightStartY = s.topStartX = s.bottomStartX = 0;
            // A range end far beyond any root size, so that the overlap test passes for each
            // monitor along that edge.
            s.leftEndY = s.rightEndY = s.topEndX = s.bottomEndX = 1e9;
        }
        out.push_back(s);
    }
    return out;
}

}  // namespace zendrik::input
