#pragma once

// Keys pressed and released through XTest, as a keyboard sends them: for the desktop benchmarks,
// which time what follows a key press.

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xtest.h>

#include <cstdlib>

namespace zendrik::bench {

class Keyboard {
  public:
    explicit Keyboard(xcb_connection_t* c) : c_(c), symbols_(xcb_key_symbols_alloc(c)) {}
    ~Keyboard() { xcb_key_symbols_free(symbols_); }
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;

    void key(xcb_keysym_t sym, bool press) {
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols_, sym);
        if (!codes) return;
        xcb_test_fake_input(c_, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, codes[0], XCB_CURRENT_TIME, XCB_NONE,
                            0, 0, 0);
        std::free(codes);
        xcb_flush(c_);
    }

  private:
    xcb_connection_t* c_;
    xcb_key_symbols_t* symbols_;
};

inline constexpr xcb_keysym_t kControl = 0xffe3, kAlt = 0xffe9, kF = 0x66, kW = 0x77, kEscape = 0xff1b,
                              kBackSpace = 0xff08, kDown = 0xff54, kReturn = 0xff0d;

}  // namespace zendrik::bench
