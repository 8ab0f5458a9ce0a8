/*
 * Answers whether the Wayland backend can run, by opening a short-lived connection, noting which
 * globals it bound and closing it again. The result is plain data and outlives the connection.
 */
#include "platform/wayland/wayland_probe.h"

#include "base/l10n.h"
#include "platform/wayland/wayland_connection.h"

namespace zendrik::wayland {

// Reports only the first obstacle, with a failed connection before all others. A missing virtual
// pointer is recorded in the probe but does not count as an obstacle here.
std::string Probe::missing() const {
    if (!connected) return error;
    const std::string supported = L("Zendrik supports X11 and wlroots compositors such as sway");
    if (!screencopy) return L("This Wayland compositor offers no way to capture the screen; %@", supported);
    if (!layerShell)
        return L("This Wayland compositor offers no way to draw over other windows; %@", supported);
    if (!xdgOutput || !shm)
        return L("This Wayland compositor does not tell where its displays are; %@", supported);
    return {};
}

Probe probe(const std::string& display) {
    Probe p;
    Connection c(display);
    if (!c.ok()) {
        p.error = c.error();
        return p;
    }
    p.connected = true;
    p.screencopy = c.screencopy() != nullptr;
    p.layerShell = c.layerShell() != nullptr;
    p.xdgOutput = c.hasXdgOutput();
    p.shm = c.shm() != nullptr;
    p.virtualPointer = c.pointerManager() != nullptr;
    return p;
}

}  // namespace zendrik::wayland
