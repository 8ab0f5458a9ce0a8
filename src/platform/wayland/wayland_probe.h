#pragma once

#include <string>

namespace zendrik::wayland {

// What the compositor of a Wayland session offers the wlroots backend.
struct Probe {
    bool connected = false;
    std::string error;  // why it could not connect
    bool screencopy = false;
    bool layerShell = false;
    bool xdgOutput = false;
    bool shm = false;
    bool virtualPointer = false;

    // Empty when the backend can run there; else what is missing, as the user reads it.
    std::string missing() const;
};

// Connects to `display` (WAYLAND_DISPLAY when empty) and looks at the globals it offers.
Probe probe(const std::string& display = {});

}  // namespace zendrik::wayland
