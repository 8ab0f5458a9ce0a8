#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <string>

namespace zendrik::input {

// The stored hot key keeps the Apple virtual key code and the Carbon modifier mask; X11 grabs
// keysyms (through the keyboard map) with X modifier masks.

// The keysym of the key at that virtual key code on a US layout, or none for unknown codes.
std::optional<std::uint32_t> keysymForMacKeyCode(std::uint32_t keyCode);
// Command → Control, Option → Mod1 (Alt), Shift → Shift, Control → Mod4 (Super).
std::uint16_t modifierMaskForCarbon(std::uint32_t carbonModifiers);

// The other way, for the shortcut recorder: the virtual key code of a keysym (letters in either
// case), or none for keys the stored form has no code for.
std::optional<std::uint32_t> macKeyCodeForKeysym(std::uint32_t keysym);
// The key as users read it: "K", "5", "F5", "Space", "Page Up", "↑"; empty for keysyms without a
// name here.
std::string keyLabelForKeysym(std::uint32_t keysym);
// The keysym of a key without modifiers (its first level in the keyboard map), 0 when none.
std::uint32_t unshiftedKeysym(xcb_connection_t* connection, xcb_keycode_t keycode);

}  // namespace zendrik::input
