#pragma once

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace zendrik::input {

// A system-wide key combination grabbed on the root window. The combination comes in the stored
// form (Apple virtual key code, Carbon modifier mask). The grab is made on the given connection
// (Qt's own, so that its events pass through Qt's native event filter) for the plain combination
// and its Caps Lock / Num Lock variants; it is released on destruction. A combination held by
// another client (BadAccess) leaves the hot key silent; that is logged, nothing else.
//
// The action runs once per press: auto-repeat while the key is held runs nothing more. The grab
// does not report to the focused window (owner_events off), so the key's release reaches the root
// even while one of our own windows has the keyboard; a release counts whatever modifiers are
// still held.
//
// Keys typed right after the hot key belong to the bar the action opens, however long the action
// takes to run: the grab is synchronous, so the server holds back every key event after the press
// until the keyboard is released. That happens once a window of this connection has the input
// focus after the action (normally at once: the action focuses the bar), and at the latest
// kHoldLimit after the press was seen, whatever the main thread does then (a helper thread lets
// the keyboard go).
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

    // Whether key events are being held back after a press.
    bool holdsKeyboard() const;
    // The longest the keyboard is held after a press.
    static constexpr std::chrono::milliseconds kHoldLimit{1500};

  private:
    void hold();
    void releaseKeyboard();
    void releaseOnceFocused();
    bool focusIsOurs() const;
    void watch();

    xcb_connection_t* conn_;
    xcb_window_t root_ = XCB_WINDOW_NONE;
    std::vector<xcb_keycode_t> keycodes_;
    std::uint16_t mask_ = 0;
    std::vector<std::uint16_t> grabbedMasks_;
    std::function<void()> action_;
    bool registered_ = false;
    bool isRepeat(std::uint32_t time) const;

    // A press further than this after the previous press (or repeat) is a new press.
    static constexpr std::uint32_t kRepeatGapMs = 1000;

    bool down_ = false;
    xcb_timestamp_t lastRelease_ = 0;
    xcb_timestamp_t lastPress_ = 0;

    // The hold after a press; the watcher thread ends it at the deadline.
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool holding_ = false;
    bool quit_ = false;
    std::chrono::steady_clock::time_point holdUntil_;
    std::thread watcher_;
    QObject timers_;  // the context of our timers: they end with the object
};

// Keeps keyboard grabs from looking like a loss of focus. While any client holds a keyboard grab
// (ours for the hot key, another program's for its own keys, a menu's), the X server tells the
// focused window FocusOut with mode NotifyGrab, and FocusIn with NotifyUngrab when the grab ends;
// the focus itself never moved, but Qt takes the first as the window's deactivation, and the bar
// would close on every press of the hot key while it is open. This filter drops those two modes
// for all of the application's windows; real focus changes (NotifyNormal, NotifyWhileGrabbed)
// pass. Installed for the life of the object.
class GrabFocusFilter : public QAbstractNativeEventFilter {
  public:
    GrabFocusFilter();
    ~GrabFocusFilter() override;
    GrabFocusFilter(const GrabFocusFilter&) = delete;
    GrabFocusFilter& operator=(const GrabFocusFilter&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
};

}  // namespace zendrik::input
