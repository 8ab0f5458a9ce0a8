#pragma once

// A virtual keyboard on a Wayland compositor's seat (virtual-keyboard-unstable-v1), made once and
// kept: for the desktop benchmarks on sway, which time what follows a key press, so the press itself
// must cost nothing (no program to start, no keymap to upload per key).

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

#include "virtual-keyboard-unstable-v1-client-protocol.h"

namespace zendrik::bench {

class WaylandKeyboard {
  public:
    // Connects to the compositor's socket (a path or a name under XDG_RUNTIME_DIR) and makes a
    // keyboard with the US layout on its first seat. Check error().
    explicit WaylandKeyboard(const std::string& socket) {
        display_ = wl_display_connect(socket.c_str());
        if (!display_) {
            error_ = "cannot connect to the Wayland compositor at " + socket;
            return;
        }
        registry_ = wl_display_get_registry(display_);
        wl_registry_add_listener(registry_, &kRegistryListener, this);
        wl_display_roundtrip(display_);
        if (!seat_ || !manager_) {
            error_ = seat_ ? "the compositor offers no virtual keyboards" : "the compositor has no seat";
            return;
        }
        if (!makeKeymap()) return;
        keyboard_ = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(manager_, seat_);
        zwp_virtual_keyboard_v1_keymap(keyboard_, WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, keymapFd_, keymapSize_);
        if (wl_display_roundtrip(display_) < 0) error_ = "the compositor refused the virtual keyboard";
    }
    ~WaylandKeyboard() {
        if (keyboard_) zwp_virtual_keyboard_v1_destroy(keyboard_);
        if (manager_) zwp_virtual_keyboard_manager_v1_destroy(manager_);
        if (seat_) wl_seat_destroy(seat_);
        if (registry_) wl_registry_destroy(registry_);
        if (display_) wl_display_disconnect(display_);
        if (keymapFd_ >= 0) close(keymapFd_);
    }
    WaylandKeyboard(const WaylandKeyboard&) = delete;
    WaylandKeyboard& operator=(const WaylandKeyboard&) = delete;

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    // The modifier masks of this keyboard's keymap.
    std::uint32_t control() const { return control_; }
    std::uint32_t alt() const { return alt_; }

    // The held modifiers from now on (a mask of control(), alt()), sent at once.
    void modifiers(std::uint32_t mask) {
        zwp_virtual_keyboard_v1_modifiers(keyboard_, mask, 0, 0, 0);
        wl_display_flush(display_);
    }
    // One key (a Linux evdev code such as KEY_F) pressed or released, sent at once.
    void key(std::uint32_t code, bool press) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
        zwp_virtual_keyboard_v1_key(keyboard_, static_cast<std::uint32_t>(ms), code,
                                    press ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
        wl_display_flush(display_);
    }
    // Waits until the compositor has handled everything sent; false when the connection broke.
    bool sync() { return wl_display_roundtrip(display_) >= 0; }

  private:
    bool makeKeymap() {
        xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
        if (!context) {
            error_ = "xkbcommon has no context";
            return false;
        }
        const xkb_rule_names names = {nullptr, nullptr, "us", nullptr, nullptr};
        xkb_keymap* keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
        char* text = keymap ? xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1) : nullptr;
        if (keymap) {
            control_ = 1u << xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_CTRL);
            alt_ = 1u << xkb_keymap_mod_get_index(keymap, XKB_MOD_NAME_ALT);
            xkb_keymap_unref(keymap);
        }
        xkb_context_unref(context);
        if (!text) {
            error_ = "xkbcommon could not compile the US keymap";
            return false;
        }
        keymapSize_ = static_cast<std::uint32_t>(std::strlen(text) + 1);
        keymapFd_ = memfd_create("zendrik-bench-keymap", MFD_CLOEXEC);
        bool written = keymapFd_ >= 0;
        for (std::uint32_t done = 0; written && done < keymapSize_;) {
            const ssize_t n = write(keymapFd_, text + done, keymapSize_ - done);
            if (n <= 0)
                written = false;
            else
                done += static_cast<std::uint32_t>(n);
        }
        std::free(text);
        if (!written) error_ = std::string("cannot write the keymap: ") + std::strerror(errno);
        return written;
    }

    static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t) {
        auto* self = static_cast<WaylandKeyboard*>(data);
        if (!self->seat_ && std::strcmp(interface, wl_seat_interface.name) == 0)
            self->seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0)
            self->manager_ = static_cast<zwp_virtual_keyboard_manager_v1*>(
                wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    }
    static void globalRemove(void*, wl_registry*, std::uint32_t) {}
    static constexpr wl_registry_listener kRegistryListener = {&global, &globalRemove};

    std::string error_;
    wl_display* display_ = nullptr;
    wl_registry* registry_ = nullptr;
    wl_seat* seat_ = nullptr;
    zwp_virtual_keyboard_manager_v1* manager_ = nullptr;
    zwp_virtual_keyboard_v1* keyboard_ = nullptr;
    int keymapFd_ = -1;
    std::uint32_t keymapSize_ = 0;
    std::uint32_t control_ = 0, alt_ = 0;
};

}  // namespace zendrik::bench
