#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/geometry.h"

namespace zendrik::sway {

// Rectangles here are in sway's layout coordinates: logical pixels, origin at the top-left corner
// of the layout, y down.

// One window (a view) of sway's tree.
struct Window {
    std::int64_t id = 0;  // the container's id, for [con_id=N] criteria
    std::int64_t pid = -1;
    std::string appId;        // native Wayland windows
    std::string windowClass;  // Xwayland windows (the class of WM_CLASS)
    bool xwayland = false;
    std::string title;
    Rect rect;     // the whole container: borders and title bar included
    Rect content;  // what the application draws: rect's origin + window_rect
    bool focused = false;
    bool visible = false;   // on a visible workspace and not hidden behind a tab
    bool floating = false;  // a floating window (above the tiled ones of its workspace)
    std::string workspace;
    std::string output;

    // The application's kind: app_id, else the X class.
    const std::string& kind() const { return appId.empty() ? windowClass : appId; }
};

// The windows of a GET_TREE reply, bottom to top as they are stacked: per workspace the tiled
// windows, then the floating ones in their order; the scratchpad's windows are left out.
std::vector<Window> windowsOf(const nlohmann::json& tree);
// The focused window; nothing when the focus is on a workspace or the reply is not a tree.
std::optional<Window> focusedWindow(const std::vector<Window>& windows);

// One output of a GET_OUTPUTS reply.
struct Output {
    std::string name;
    Rect rect;  // in the layout
    double scale = 1;
    bool active = false;
    bool focused = false;
    std::string currentWorkspace;
};
std::vector<Output> outputsOf(const nlohmann::json& outputs);

// One workspace of a GET_WORKSPACES reply.
struct Workspace {
    std::string name;
    std::string output;
    Rect rect;  // the part of its output windows may use (less bars and panels)
    bool visible = false;
    bool focused = false;
};
std::vector<Workspace> workspacesOf(const nlohmann::json& workspaces);

// A key combination in sway's notation ("Ctrl+Alt+f"), normalised for comparison: modifiers in a
// fixed order under their canonical names (Mod1 is Alt, Mod4 is Super, Control is Ctrl), the key
// in lower case. Empty when `combination` holds no key.
std::string normalizedCombination(const std::string& combination);

// A bindsym line of a configuration that binds `combination` (as normalizedCombination has it),
// in any mode; nothing when no line does.
struct ConfigBinding {
    std::string line;     // the line as written, trimmed
    std::string command;  // what it runs
};
std::optional<ConfigBinding> configBinding(const std::string& config, const std::string& combination);

}  // namespace zendrik::sway
