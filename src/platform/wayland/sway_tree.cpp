/*
 * Turns sway's IPC replies and configuration text into plain values, without talking to sway
 * itself. For the window list, collect() walks the layout tree and carries the workspace, output
 * and floating state down to the views, which viewOf() converts. A reply of the wrong outer shape
 * gives an empty list, and absent fields fall back to defaults. For key bindings, configBinding()
 * expands variables and compares combinations in the form normalizedCombination() gives them.
 * Nothing is kept from one call to the next.
 */
#include "platform/wayland/sway_tree.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace zendrik::sway {
namespace {

using nlohmann::json;

Rect rectOf(const json& j) {
    if (!j.is_object()) return {};
    return Rect(j.value("x", 0.0), j.value("y", 0.0), j.value("width", 0.0), j.value("height", 0.0));
}

// Checks the type before reading, because json::value() throws when a key is there with another
// type, and sway sends a null app_id for Xwayland windows. Absent, null and non-string values all
// become an empty string.
std::string text(const json& node, const char* key) {
    const auto it = node.find(key);
    return it != node.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A container counts as a window when it has a pid and no tiled children; split and tabbed
// containers fail this and are descended into by collect().
bool isView(const json& node) {
    const std::string type = text(node, "type");
    return (type == "con" || type == "floating_con") && node.contains("pid") &&
           node.value("nodes", json::array()).empty();
}

Window viewOf(const json& node, const std::string& workspace, const std::string& output, bool floating) {
    Window w;
    w.id = node.value("id", std::int64_t{0});
    w.pid = node.value("pid", std::int64_t{-1});
    w.appId = text(node, "app_id");
    w.title = text(node, "name");
    w.xwayland = text(node, "shell") == "xwayland";
    if (const auto props = node.find("window_properties"); props != node.end() && props->is_object())
        w.windowClass = text(*props, "class");
    w.rect = rectOf(node.value("rect", json::object()));
    const Rect inner = rectOf(node.value("window_rect", json::object()));
    // window_rect is relative to the container, so its origin is added: a rect at (100, 50) with a
    // window_rect of (2, 25, 796, 573) puts the content at (102, 75), 796 by 573.
    w.content = Rect(w.rect.x + inner.x, w.rect.y + inner.y, inner.width, inner.height);
    w.focused = node.value("focused", false);
    w.visible = node.value("visible", false);
    w.floating = floating;
    w.workspace = workspace;
    w.output = output;
    return w;
}

// Walks depth first and appends to `out` in stacking order. The workspace and output are passed by
// value, so a name set in one subtree never leaks into its siblings.
void collect(const json& node, std::string workspace, std::string output, bool floating,
             std::vector<Window>& out) {
    if (!node.is_object()) return;
    const std::string type = text(node, "type");
    if (type == "output") output = text(node, "name");
    if (type == "workspace") {
        workspace = text(node, "name");
        // Returning here drops the scratchpad's whole subtree, its floating windows included.
        if (workspace == "__i3_scratch") return;
    }
    if (isView(node) && (type == "con" || type == "floating_con")) {
        if (!workspace.empty()) out.push_back(viewOf(node, workspace, output, floating));
        return;
    }
    for (const json& child : node.value("nodes", json::array()))
        collect(child, workspace, output, floating, out);
    // Floating children come after the tiled ones, which keeps them above in the result. The flag
    // stays true further down, so a view nested in a floating container is floating too.
    for (const json& child : node.value("floating_nodes", json::array()))
        collect(child, workspace, output, true, out);
}

std::string lower(std::string s) {
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which
    // UTF-8 bytes can be where char is signed.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

}  // namespace

std::vector<Window> windowsOf(const json& tree) {
    std::vector<Window> out;
    collect(tree, {}, {}, false, out);
    return out;
}

std::optional<Window> focusedWindow(const std::vector<Window>& windows) {
    for (const Window& w : windows)
        if (w.focused) return w;
    return std::nullopt;
}

std::vector<Output> outputsOf(const json& outputs) {
    std::vector<Output> out;
    if (!outputs.is_array()) return out;
    for (const json& o : outputs) {
        if (!o.is_object()) continue;
        Output p;
        p.name = text(o, "name");
        p.rect = rectOf(o.value("rect", json::object()));
        p.scale = o.value("scale", 1.0);
        p.active = o.value("active", false);
        p.focused = o.value("focused", false);
        p.currentWorkspace = text(o, "current_workspace");
        out.push_back(std::move(p));
    }
    return out;
}

std::vector<Workspace> workspacesOf(const json& workspaces) {
    std::vector<Workspace> out;
    if (!workspaces.is_array()) return out;
    for (const json& w : workspaces) {
        if (!w.is_object()) continue;
        out.push_back(Workspace{text(w, "name"), text(w, "output"), rectOf(w.value("rect", json::object())),
                                w.value("visible", false), w.value("focused", false)});
    }
    return out;
}

// Splits at '+', sorts the parts into modifiers and key, and puts them together again. " F +
// mod1+Control" gives the modifiers Alt and Ctrl and the key "f", hence "Ctrl+Alt+f"; "Ctrl+Shift"
// has no key and gives an empty string.
std::string normalizedCombination(const std::string& combination) {
    static const std::pair<const char*, const char*> kNames[] = {
        {"ctrl", "Ctrl"},   {"control", "Ctrl"}, {"alt", "Alt"},    {"mod1", "Alt"},
        {"shift", "Shift"}, {"super", "Super"},  {"mod4", "Super"}, {"mod5", "Mod5"},
        {"mod3", "Mod3"},   {"mod2", "Mod2"},    {"lock", "Lock"}};
    static const char* const kOrder[] = {"Ctrl", "Alt", "Shift", "Super", "Mod2", "Mod3", "Mod5", "Lock"};
    std::vector<std::string> mods;
    std::string key;
    std::stringstream in(combination);
    std::string part;
    while (std::getline(in, part, '+')) {
        part = trim(part);
        if (part.empty()) continue;
        const std::string l = lower(part);
        const auto it =
            std::find_if(std::begin(kNames), std::end(kNames), [&](auto& n) { return l == n.first; });
        if (it != std::end(kNames))
            mods.push_back(it->second);
        else
            key = l;
    }
    if (key.empty()) return {};
    std::string out;
    // Going through kOrder rather than `mods` fixes the order and also drops duplicates:
    // "Control+Ctrl+a" becomes "Ctrl+a".
    for (const char* m : kOrder)
        if (std::find(mods.begin(), mods.end(), m) != mods.end()) out += std::string(m) + "+";
    return out + key;
}

// Reads the configuration once from the top; the first matching bindsym line wins. A variable
// counts only for lines below its `set`. Lines inside mode blocks are read like the others, since
// blocks are not tracked.
std::optional<ConfigBinding> configBinding(const std::string& config, const std::string& combination) {
    const std::string wanted = normalizedCombination(combination);
    if (wanted.empty()) return std::nullopt;
    std::stringstream in(config);
    std::string raw;
    std::vector<std::pair<std::string, std::string>> variables;  // set $name value
    while (std::getline(in, raw)) {
        const std::string line = trim(raw);
        std::stringstream words(line);
        std::string word;
        words >> word;
        if (word == "set") {
            std::string name, value;
            words >> name;
            std::getline(words, value);
            if (name.starts_with("$")) variables.emplace_back(name, trim(value));
            continue;
        }
        if (word != "bindsym") continue;
        // Flags (--release, --locked, --to-code, ...) come before the combination.
        std::string keys;
        // Stops right after the combination, so that what is left in `words` is the command.
        while (words >> word) {
            if (!word.starts_with("--")) {
                keys = word;
                break;
            }
        }
        // The longest names first, so that $mod never eats into $mod2.
        std::sort(variables.begin(), variables.end(),
                  [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
        // With "set $mod Mod4", "$mod+Shift+f" becomes "Mod4+Shift+f" and then compares as
        // "Shift+Super+f". The search goes on behind the inserted value, so a value that contains
        // its own name cannot loop forever.
        for (const auto& [name, value] : variables)
            for (auto at = keys.find(name); at != std::string::npos; at = keys.find(name, at + value.size()))
                keys.replace(at, name.size(), value);
        // A bindsym line without a combination normalises to an empty string and can't match, as
        // `wanted` is not empty here.
        if (normalizedCombination(keys) != wanted) continue;
        std::string command;
        std::getline(words, command);
        return ConfigBinding{line, trim(command)};
    }
    return std::nullopt;
}

}  // namespace zendrik::sway
