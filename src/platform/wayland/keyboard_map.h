#pragma once

#include <cstdint>
#include <memory>
#include <optional>

struct xkb_context;
struct xkb_keymap;
struct wl_keyboard;

namespace zendrik::wayland {

class Connection;

// The digit a key of the keymap carries at any level of any layout ("1" on the French layout's
// key of "&", which gives the digit only with Shift); none when the key has no digit.
std::optional<int> digitOfKey(xkb_keymap* keymap, std::uint32_t keyCode);

// The seat's keyboard map as the compositor hands it to every client, kept on a connection of its
// own and brought up to date (a layout switch, another keyboard) whenever it is asked.
class KeyboardMap {
  public:
    KeyboardMap();
    ~KeyboardMap();
    KeyboardMap(const KeyboardMap&) = delete;
    KeyboardMap& operator=(const KeyboardMap&) = delete;

    // The digit on the key with this code (the key's evdev code + 8, as key events name it);
    // none without a keymap or a digit on the key. Main thread.
    std::optional<int> digitOnKey(std::uint32_t keyCode);

    // For the listeners.
    void capabilities(std::uint32_t caps);
    void keymap(std::uint32_t format, int fd, std::uint32_t size);

  private:
    std::unique_ptr<Connection> connection_;
    struct ContextFree {
        void operator()(xkb_context* c) const;
    };
    struct KeymapFree {
        void operator()(xkb_keymap* k) const;
    };
    std::unique_ptr<xkb_context, ContextFree> context_;
    std::unique_ptr<xkb_keymap, KeymapFree> keymap_;
    wl_keyboard* keyboard_ = nullptr;
};

}  // namespace zendrik::wayland
