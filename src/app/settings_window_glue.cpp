/*
 * Builds the settings window with its controller and supplies the adapters they use for the
 * browser bridge, hot key checks, key identification and the login item. The host makes the window
 * first, because the controller's ports are given a reference to it, then passes the controller
 * back to the window as a plain pointer.
 */
#include "app/settings_window_glue.h"

#include <filesystem>

#include "app/desktop_backend.h"
#include "bridge/chrome_bridge.h"
#include "platform/input/key_mapping.h"
#include "platform/input/x11_connection.h"
#include "platform/input/x11_hot_key.h"
#include "platform/wayland/sway_hot_key.h"

namespace zendrik::app {

bool BridgeExtensionStatus::isConnected() {
    return ChromeBridge::isConnected();
}

bool X11HotKeyAvailability::isAvailable(std::uint32_t keyCode, std::uint32_t modifiers) {
    if (desktopKind() == DesktopKind::wlroots) return wayland::SwayHotKey::isFree(keyCode, modifiers);
    xcb_connection_t* c = input::qtConnection();
    if (!c) return false;
    // The trial lives only until the return, so its result has to be read before the destructor
    // runs.
    input::X11HotKey trial(c, keyCode, modifiers, {});
    return trial.isRegistered();
}

std::string ownExecutable() {
    std::error_code ec;
    return std::filesystem::read_symlink("/proc/self/exe", ec).string();
}

namespace {

views::KeyIdentity identifyKey(std::uint32_t scanCode, std::uint32_t virtualKey) {
    // The key's own symbol, not the one Shift makes of it: Ctrl+Shift+1 is the key 1.
    std::uint32_t sym = input::unshiftedKeysym(input::qtConnection(), static_cast<xcb_keycode_t>(scanCode));
    // Zero means no symbol was found for the scan code; the caller's virtual key then stands in
    // for it in both lookups.
    if (!sym) sym = virtualKey;
    return views::KeyIdentity{input::macKeyCodeForKeysym(sym), input::keyLabelForKeysym(sym)};
}

}  // namespace

SettingsWindowHost::SettingsWindowHost(Settings& settings, Scheduler& scheduler, SystemSettings& system,
                                       std::function<bool()> reduceMotion)
    : login_(XdgAutostart::forUser(ownExecutable())) {
    views::SettingsWindowEnvironment env;
    env.reduceMotion = std::move(reduceMotion);
    env.identifyKey = identifyKey;
    window_ = std::make_unique<views::SettingsWindow>(std::move(env));
    controller_ = std::make_unique<SettingsWindowController>(
        SettingsWindowPorts{settings, scheduler, *window_, login_, system, extension_, hotKeys_});
    window_->setController(controller_.get());
}

SettingsWindowHost::~SettingsWindowHost() {
    // The window lets go of its plain pointer before the controller dies, and the controller dies
    // before the window its ports refer to.
    window_->setController(nullptr);
    controller_.reset();
    window_.reset();
}

}  // namespace zendrik::app
