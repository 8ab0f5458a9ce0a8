#pragma once

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <cstdint>
#include <functional>
#include <vector>

namespace zendrik::input {

// A system-wide key combination grabbed on the root window. The combination comes in the stored
// form (Apple virtual key code, Carbon modifier mask). The grab is made on the given connection
// (Qt's own, so that its events pass through Qt's native event filter) for the plain combination
// and its Caps Lock / Num Lock variants; it is released on destruction. A combination held by
// another client (BadAccess) leaves the hot key silent; that is logged, nothing else.
class X11HotKey : public QAbstractNativeEventFilter {
  public:
    X11HotKey(xcb_connection_t* connection, std::uint32_t keyCode, std::uint32_t carbonModifiers,
              std::function<void()> action);
    ~X11HotKey() override;
    X11HotKey(const X11HotKey&) = delete;
    X11HotKey& operator=(const X11HotKey&) = delete;

    // Whether every variant of the combination was grabbed.
    bool isRegistered() const { return registered_; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

  private:
    xcb_connection_t* conn_;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    std::vector<xcb_keycode_t> keycodes_;
    std::uint16_t mask_ = 0;
    std::vector<std::uint16_t> grabbedMasks_;
    std::function<void()> action_;
    bool registered_ = false;
    bool down_ = false;
    xcb_timestamp_t lastRelease_ = 0;
};

}  // namespace zendrik::input
