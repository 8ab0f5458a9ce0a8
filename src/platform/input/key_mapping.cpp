/*
 * Translates keys between the stored Mac key codes, X keysyms and readable labels, and Carbon
 * modifier bits into X masks. One table holds the code-to-keysym pairs, and the reverse lookup
 * searches through that same function, so the two directions cannot disagree. The functions keep
 * no state; only unshiftedKeysym() talks to the X server, to read the current keyboard map.
 */
#include "platform/input/key_mapping.h"

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <array>
#include <utility>

namespace zendrik::input {

std::optional<std::uint32_t> keysymForMacKeyCode(std::uint32_t code) {
    // Latin keysyms equal their lower-case ASCII codes.
    static constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 72> table{{
        {0, 'a'},      {1, 's'},      {2, 'd'},      {3, 'f'},      {4, 'h'},      {5, 'g'},
        {6, 'z'},      {7, 'x'},      {8, 'c'},      {9, 'v'},      {11, 'b'},     {12, 'q'},
        {13, 'w'},     {14, 'e'},     {15, 'r'},     {16, 'y'},     {17, 't'},     {18, '1'},
        {19, '2'},     {20, '3'},     {21, '4'},     {22, '6'},     {23, '5'},     {24, '='},
        {25, '9'},     {26, '7'},     {27, '-'},     {28, '8'},     {29, '0'},     {30, ']'},
        {31, 'o'},     {32, 'u'},     {33, '['},     {34, 'i'},     {35, 'p'},     {36, 0xff0d},
        {37, 'l'},     {38, 'j'},     {39, '\''},    {40, 'k'},     {41, ';'},     {42, '\\'},
        {43, ','},     {44, '/'},     {45, 'n'},     {46, 'm'},     {47, '.'},     {48, 0xff09},
        {49, ' '},     {50, '`'},     {51, 0xff08},  {53, 0xff1b},  {96, 0xffc2},  {97, 0xffc3},
        {98, 0xffc4},  {99, 0xffc0},  {100, 0xffc5}, {101, 0xffc6}, {103, 0xffc8}, {109, 0xffc7},
        {111, 0xffc9}, {115, 0xff50}, {116, 0xff55}, {117, 0xffff}, {118, 0xffc1}, {119, 0xff57},
        {120, 0xffbf}, {121, 0xff56}, {122, 0xffbe}, {123, 0xff51}, {124, 0xff53}, {125, 0xff54},
    }};
    for (auto [mac, sym] : table)
        if (mac == code) return sym;
    // The Up arrow sits outside the table, whose declared size of 72 is exactly filled; a new pair
    // in the table needs that size raised.
    if (code == 126) return 0xff52;  // Up
    return std::nullopt;
}

std::uint16_t modifierMaskForCarbon(std::uint32_t m) {
    std::uint16_t mask = 0;
    // Bits are tested one by one and combined, so 768 (256 + 512) gives Control and Shift. Bits
    // other than these four are dropped.
    if (m & 256) mask |= XCB_MOD_MASK_CONTROL;
    if (m & 2048) mask |= XCB_MOD_MASK_1;
    if (m & 512) mask |= XCB_MOD_MASK_SHIFT;
    if (m & 4096) mask |= XCB_MOD_MASK_4;
    return mask;
}

std::optional<std::uint32_t> macKeyCodeForKeysym(std::uint32_t keysym) {
    // The table holds lower-case letters only, so 'K' (0x4b) becomes 'k' (0x6b) and is then found
    // at code 40.
    if (keysym >= 'A' && keysym <= 'Z') keysym += 'a' - 'A';
    // The highest code with a keysym is 126, so 128 covers them all. A code without a key yields
    // an empty optional, which equals no keysym.
    for (std::uint32_t code = 0; code < 128; ++code)
        if (keysymForMacKeyCode(code) == keysym) return code;
    return std::nullopt;
}

std::string keyLabelForKeysym(std::uint32_t keysym) {
    if (keysym == ' ') return "Space";
    if (keysym > ' ' && keysym < 0x7f) {
        char c = static_cast<char>(keysym);
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return std::string(1, c);
    }
    // The function keys are consecutive keysyms: 0xffc2 - 0xffbe + 1 = 5 gives "F5", and the range
    // ends at F12.
    if (keysym >= 0xffbe && keysym <= 0xffc9) return "F" + std::to_string(keysym - 0xffbe + 1);
    static constexpr std::array<std::pair<std::uint32_t, const char*>, 12> names{{
        {0xff0d, "Return"},
        {0xff09, "Tab"},
        {0xff08, "Backspace"},
        {0xff1b, "Escape"},
        {0xffff, "Delete"},
        {0xff50, "Home"},
        {0xff57, "End"},
        {0xff55, "Page Up"},
        {0xff56, "Page Down"},
        {0xff51, "←"},
        {0xff53, "→"},
        {0xff52, "↑"},
    }};
    for (auto [sym, name] : names)
        if (sym == keysym) return name;
    if (keysym == 0xff54) return "↓";
    return {};
}

std::uint32_t unshiftedKeysym(xcb_connection_t* connection, xcb_keycode_t keycode) {
    if (!connection) return 0;
    xcb_key_symbols_t* syms = xcb_key_symbols_alloc(connection);
    if (!syms) return 0;
    // Column 0 is the level without modifiers. A keycode with nothing there yields XCB_NO_SYMBOL,
    // which is 0, the same answer as for a failed allocation.
    const xcb_keysym_t sym = xcb_key_symbols_get_keysym(syms, keycode, 0);
    xcb_key_symbols_free(syms);
    return sym;
}

}  // namespace zendrik::input
