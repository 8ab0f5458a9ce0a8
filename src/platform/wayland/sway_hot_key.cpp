/*
 * Binds a key combination in sway to a command that starts the executable with --activate. The
 * stored key code and modifiers become sway's notation first; then the loaded configuration is
 * searched for that combination, and only if nothing there holds it is a binding added over IPC.
 * Each way out of the constructor either sets registered_ or leaves the reason in problem_.
 */
#include "platform/wayland/sway_hot_key.h"

#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <optional>

#include "base/log.h"
#include "platform/input/key_mapping.h"
#include "platform/wayland/sway_desktop.h"

namespace zendrik::wayland {
namespace {

// A path sway passes to the shell as it stands.
bool plainPath(const std::string& path) {
    // The path goes unquoted into a sway command, where a space would end it and a comma or
    // semicolon would start another command. "/opt/my app/zendrik" is refused for its space, and
    // so is an empty path.
    return !path.empty() && std::all_of(path.begin(), path.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '/' || c == '.' || c == '_' || c == '-' || c == '+';
    });
}

}  // namespace

std::string SwayHotKey::combinationOf(std::uint32_t keyCode, std::uint32_t carbonModifiers) {
    const auto keysym = input::keysymForMacKeyCode(keyCode);
    if (!keysym) return {};
    char name[64] = {};
    if (xkb_keysym_get_name(*keysym, name, sizeof name) <= 0) return {};
    const std::uint16_t mask = input::modifierMaskForCarbon(carbonModifiers);
    std::string out;
    // The prefixes are added in a fixed order, whatever the input. A mask of 12 has bits 2 and 3
    // set, so with the key f the result is "Ctrl+Alt+f".
    if (mask & (1 << 2)) out += "Ctrl+";
    if (mask & (1 << 3)) out += "Alt+";
    if (mask & (1 << 0)) out += "Shift+";
    if (mask & (1 << 6)) out += "Mod4+";
    return out + name;
}

namespace {

// The configuration's binding of the combination, when another program has it.
std::optional<sway::ConfigBinding> takenBy(sway::Ipc& ipc, const std::string& combination) {
    const auto config = ipc.request(sway::Message::getConfig);
    if (!config || !config->is_object()) return std::nullopt;
    auto bound = sway::configBinding(config->value("config", std::string()), combination);
    if (bound && bound->command.find("--activate") != std::string::npos &&
        bound->command.find("zendrik") != std::string::npos)
        return std::nullopt;  // the configuration line of the README
    return bound;
}

}  // namespace

bool SwayHotKey::isFree(std::uint32_t keyCode, std::uint32_t carbonModifiers) {
    const std::string combination = combinationOf(keyCode, carbonModifiers);
    // A static method has no SwayDesktop to borrow from, so the check opens a connection of its
    // own and closes it on return.
    sway::Ipc ipc;
    return !combination.empty() && ipc.ok() && !takenBy(ipc, combination);
}

std::string SwayHotKey::configLine(const std::string& combination, const std::string& executable) {
    return "bindsym " + combination + " exec " + executable + " --activate";
}

SwayHotKey::SwayHotKey(const SwayDesktop& desktop, std::uint32_t keyCode, std::uint32_t carbonModifiers,
                       const std::string& executable)
    : desktop_(desktop), combination_(combinationOf(keyCode, carbonModifiers)) {
    if (combination_.empty()) {
        problem_ = "the key has no name sway knows";
        return;
    }
    sway::Ipc* ipc = desktop_.ipc();
    if (!ipc) {
        problem_ = "this compositor has no sway IPC: bind the command '" + executable +
                   " --activate' to a key in its settings";
        return;
    }
    // The configuration is searched before bindsym is sent, so that a binding of the user's is
    // found and left in place, not replaced.
    if (const auto config = ipc->request(sway::Message::getConfig); config && config->is_object()) {
        const std::string text = config->value("config", std::string());
        if (const auto bound = sway::configBinding(text, combination_)) {
            if (bound->command.find("--activate") != std::string::npos &&
                bound->command.find("zendrik") != std::string::npos) {
                registered_ = true;  // the configuration line of the README
                return;
            }
            problem_ = "sway's configuration already binds " + combination_ + " ('" + bound->line +
                       "'); Zendrik leaves it as it is";
            return;
        }
    }
    if (!plainPath(executable)) {
        problem_ = "the path " + executable + " cannot be given to sway as it stands";
        return;
    }
    if (!desktop_.command(configLine(combination_, executable))) {
        problem_ = "sway refused the binding " + combination_;
        return;
    }
    // added_ is set here alone. A binding found in the configuration sets only registered_, so the
    // destructor does not remove the user's own line.
    added_ = registered_ = true;
}

SwayHotKey::~SwayHotKey() {
    // Sends through desktop_, which must therefore still exist when the hot key is destroyed.
    if (added_) desktop_.command("unbindsym " + combination_);
}

}  // namespace zendrik::wayland
