/*
 * Finds the digit on a key from the keymap that the compositor sends over Wayland. The constructor
 * listens to the seat, whose capabilities lead to a keyboard object, whose keymap event delivers
 * the text that xkbcommon compiles. The C callbacks get the KeyboardMap as their data pointer and
 * pass events on to it. Each lookup first dispatches waiting events, then searches the latest
 * keymap that compiled.
 */
#include "platform/wayland/keyboard_map.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstring>

#include "base/log.h"
#include "platform/wayland/wayland_connection.h"

namespace zendrik::wayland {

std::optional<int> digitOfKey(xkb_keymap* keymap, std::uint32_t keyCode) {
    if (!keymap || keyCode < xkb_keymap_min_keycode(keymap) || keyCode > xkb_keymap_max_keycode(keymap))
        return std::nullopt;
    const xkb_layout_index_t layouts = xkb_keymap_num_layouts_for_key(keymap, keyCode);
    // The first digit found wins, with lower layouts before higher ones and, within a layout,
    // lower levels first. Modifiers held at the moment play no part.
    for (xkb_layout_index_t layout = 0; layout < layouts; ++layout) {
        const xkb_level_index_t levels = xkb_keymap_num_levels_for_key(keymap, keyCode, layout);
        for (xkb_level_index_t level = 0; level < levels; ++level) {
            // xkbcommon points this into the keymap's own memory, so it is not freed here; n may
            // be 0 for a level without symbols.
            const xkb_keysym_t* syms = nullptr;
            const int n = xkb_keymap_key_get_syms_by_level(keymap, keyCode, layout, level, &syms);
            for (int i = 0; i < n; ++i)
                if (syms[i] >= XKB_KEY_0 && syms[i] <= XKB_KEY_9)
                    return static_cast<int>(syms[i] - XKB_KEY_0);
        }
    }
    return std::nullopt;
}

namespace {

void seatCapabilities(void* data, wl_seat*, std::uint32_t caps) {
    static_cast<KeyboardMap*>(data)->capabilities(caps);
}
void seatName(void*, wl_seat*, const char*) {}
// libwayland aborts when an event meets a null handler, so events of no interest get empty
// functions. The order must match the protocol's struct.
const wl_seat_listener seatListener{seatCapabilities, seatName};

void keyboardKeymap(void* data, wl_keyboard*, std::uint32_t format, int fd, std::uint32_t size) {
    static_cast<KeyboardMap*>(data)->keymap(format, fd, size);
}
void keyboardEnter(void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {}
void keyboardLeave(void*, wl_keyboard*, std::uint32_t, wl_surface*) {}
void keyboardKey(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
void keyboardModifiers(void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                       std::uint32_t) {}
void keyboardRepeat(void*, wl_keyboard*, std::int32_t, std::int32_t) {}
const wl_keyboard_listener keyboardListener{keyboardKeymap, keyboardEnter,     keyboardLeave,
                                            keyboardKey,    keyboardModifiers, keyboardRepeat};

}  // namespace

void KeyboardMap::ContextFree::operator()(xkb_context* c) const {
    xkb_context_unref(c);
}
void KeyboardMap::KeymapFree::operator()(xkb_keymap* k) const {
    xkb_keymap_unref(k);
}

KeyboardMap::KeyboardMap()
    : connection_(std::make_unique<Connection>()), context_(xkb_context_new(XKB_CONTEXT_NO_FLAGS)) {
    // Without a connection or seat the object stays usable: the keymap remains null, and
    // digitOnKey answers none.
    if (!connection_->ok() || !connection_->seat()) return;
    wl_seat_add_listener(connection_->seat(), &seatListener, this);
    // The capabilities, then the keymap of a keyboard made on them.
    connection_->roundtrip();
    // The keyboard is requested while the first round trip handles the capabilities, so its keymap
    // can arrive only in this one.
    connection_->roundtrip();
}

KeyboardMap::~KeyboardMap() {
    // This runs before the members are destroyed, while the connection that the keyboard belongs
    // to still exists.
    if (keyboard_) wl_keyboard_destroy(keyboard_);
}

void KeyboardMap::capabilities(std::uint32_t caps) {
    // Capabilities can be announced repeatedly; the null check keeps a second keyboard object from
    // replacing and leaking the first.
    if ((caps & WL_SEAT_CAPABILITY_KEYBOARD) && !keyboard_) {
        keyboard_ = wl_seat_get_keyboard(connection_->seat());
        wl_keyboard_add_listener(keyboard_, &keyboardListener, this);
    }
    // A keyboard that went keeps its last keymap: the next one brings its own.
}

// The descriptor belongs to this call and is closed on every path, even when the format is unknown
// or mapping fails. A keymap that does not compile leaves the previous one in use.
void KeyboardMap::keymap(std::uint32_t format, int fd, std::uint32_t size) {
    if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && context_ && size > 0) {
        void* text = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (text != MAP_FAILED) {
            // The text ends with a NUL within `size`.
            xkb_keymap* k =
                xkb_keymap_new_from_buffer(context_.get(), static_cast<const char*>(text),
                                           ::strnlen(static_cast<const char*>(text), size),
                                           XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
            ::munmap(text, size);
            if (k)
                keymap_.reset(k);
            else
                logLine("keyboard map: the compositor's keymap does not compile");
        }
    }
    ::close(fd);
}

std::optional<int> KeyboardMap::digitOnKey(std::uint32_t keyCode) {
    // A layout change still waiting in the queue is taken in before the lookup. After the
    // connection fails, the last keymap goes on answering.
    if (connection_->ok()) connection_->dispatchAvailable();
    return digitOfKey(keymap_.get(), keyCode);
}

}  // namespace zendrik::wayland
