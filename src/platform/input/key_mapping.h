#pragma once

#include <cstdint>
#include <optional>

namespace zendrik::input {

// The stored hot key keeps the Apple virtual key code and the Carbon modifier mask; X11 grabs
// keysyms (through the keyboard map) with X modifier masks.

// The keysym of the key at that virtual key code on a US layout, or none for unknown codes.
std::optional<std::uint32_t> keysymForMacKeyCode(std::uint32_t keyCode);
// Command → Control, Option → Mod1 (Alt), Shift → Shift, Control → Mod4 (Super).
std::uint16_t modifierMaskForCarbon(std::uint32_t carbonModifiers);

}  // namespace zendrik::input
