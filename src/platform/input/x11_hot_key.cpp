#include "platform/input/x11_hot_key.h"

#include <xcb/xcb_keysyms.h>

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include "base/log.h"
#include "platform/input/key_mapping.h"
#include "platform/input/x11_connection.h"

namespace zendrik::input {

namespace {

constexpr std::uint32_t kNumLockKeysym = 0xff7f;

struct KeySymbols {
    explicit KeySymbols(xcb_connection_t* c) : p(xcb_key_symbols_alloc(c)) {}
    ~KeySymbols() {
        if (p) xcb_key_symbols_free(p);
    }
    KeySymbols(const KeySymbols&) = delete;
    KeySymbols& operator=(const KeySymbols&) = delete;
    xcb_key_symbols_t* p;
};

// Keycodes of a keysym, as a vector (XCB answers a malloc'ed, 0-terminated list).
std::vector<xcb_keycode_t> keycodesOf(xcb_key_symbols_t* syms, std::uint32_t keysym) {
    std::vector<xcb_keycode_t> out;
    Reply<xcb_keycode_t> list(xcb_key_symbols_get_keycode(syms, keysym));
    for (xcb_keycode_t* k = list.get(); k && *k != XCB_NO_SYMBOL; ++k) out.push_back(*k);
    return out;
}

// The modifier bit Num Lock sits on (usually Mod2), from the server's modifier map.
std::uint16_t numLockMask(xcb_connection_t* c, xcb_key_symbols_t* syms) {
    const auto numLock = keycodesOf(syms, kNumLockKeysym);
    Reply<xcb_get_modifier_mapping_reply_t> map(
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr));
    if (!map || numLock.empty()) return XCB_MOD_MASK_2;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(map.get());
    const int per = map->keycodes_per_modifier;
    for (int mod = 0; mod < 8; ++mod)
        for (int i = 0; i < per; ++i)
            for (xcb_keycode_t k : numLock)
                if (codes[mod * per + i] == k) return static_cast<std::uint16_t>(1u << mod);
    return XCB_MOD_MASK_2;
}

}  // namespace

X11HotKey::X11HotKey(xcb_connection_t* connection, std::uint32_t keyCode, std::uint32_t carbonModifiers,
                     std::function<void()> action)
    : conn_(connection), action_(std::move(action)) {
    if (!conn_) return;
    root_ = rootWindow(conn_);
    const auto keysym = keysymForMacKeyCode(keyCode);
    if (!keysym) {
        logLine("Zendrik hot key: no key for code " + std::to_string(keyCode));
        return;
    }
    KeySymbols syms(conn_);
    if (!syms.p) return;
    keycodes_ = keycodesOf(syms.p, *keysym);
    mask_ = modifierMaskForCarbon(carbonModifiers);
    const std::uint16_t numLock = numLockMask(conn_, syms.p);
    if (keycodes_.empty()) {
        logLine("Zendrik hot key: the keyboard has no key for code " + std::to_string(keyCode));
        return;
    }
    const std::uint16_t variants[] = {0, XCB_MOD_MASK_LOCK, numLock,
                                      static_cast<std::uint16_t>(XCB_MOD_MASK_LOCK | numLock)};
    bool all = true;
    for (xcb_keycode_t k : keycodes_) {
        for (std::uint16_t extra : variants) {
            const auto m = static_cast<std::uint16_t>(mask_ | extra);
            // Pointer asynchronous, keyboard synchronous: the server holds later key events back
            // after a press until we let them go (see hold()).
            xcb_void_cookie_t ck =
                xcb_grab_key_checked(conn_, 0, root_, m, k, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_SYNC);
            Reply<xcb_generic_error_t> err(xcb_request_check(conn_, ck));
            if (err) {
                all = false;
                logLine("Zendrik hot key: the combination is taken by another program (X error " +
                        std::to_string(err->error_code) + ")");
                break;
            }
            grabbedMasks_.push_back(m);
        }
        if (!all) break;
    }
    registered_ = all;
    if (!all) {
        // Half a grab would fire only with some lock states: release what we got.
        for (xcb_keycode_t k : keycodes_)
            for (std::uint16_t m : grabbedMasks_) xcb_ungrab_key(conn_, k, root_, m);
        grabbedMasks_.clear();
        xcb_flush(conn_);
        return;
    }
    xcb_flush(conn_);
    watcher_ = std::thread([this] { watch(); });
    if (QCoreApplication::instance()) QCoreApplication::instance()->installNativeEventFilter(this);
}

X11HotKey::~X11HotKey() {
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
    if (watcher_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        watcher_.join();
    }
    releaseKeyboard();
    if (!conn_ || grabbedMasks_.empty()) return;
    for (xcb_keycode_t k : keycodes_)
        for (std::uint16_t m : grabbedMasks_) xcb_ungrab_key(conn_, k, root_, m);
    xcb_flush(conn_);
}

bool X11HotKey::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || !registered_) return false;
    auto* ev = static_cast<xcb_generic_event_t*>(message);
    const std::uint8_t type = ev->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return false;
    auto* key = reinterpret_cast<xcb_key_press_event_t*>(ev);
    bool ours = false;
    for (xcb_keycode_t k : keycodes_) ours = ours || key->detail == k;
    if (!ours) return false;
    const bool onRoot = key->event == root_;
    if (type == XCB_KEY_RELEASE) {
        // Any release of the key ends the press, whatever modifiers are still held (people often
        // let go of Ctrl or Alt first) and wherever it is reported.
        if (down_) {
            down_ = false;
            lastRelease_ = key->time;
        }
        return onRoot;
    }
    constexpr std::uint16_t relevant =
        XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;
    if (!onRoot) return false;
    // Every press the grab reports froze the keyboard; only one that runs the action keeps it so.
    if ((key->state & relevant) != mask_) {
        releaseKeyboard();
        return false;
    }
    const bool repeat = isRepeat(key->time);
    lastPress_ = key->time;
    if (repeat) {
        releaseKeyboard();
        return true;
    }
    down_ = true;
    logDebug("Zendrik hot key: pressed");
    hold();
    // Run from the event loop, not from inside Qt's event dispatch.
    auto action = action_;
    QPointer<QObject> alive(&timers_);
    QTimer::singleShot(0, QCoreApplication::instance(), [this, action, alive] {
        if (action) action();
        if (alive) releaseOnceFocused();
    });
    return true;
}

void X11HotKey::hold() {
    {
        std::lock_guard lock(mutex_);
        holding_ = true;
        holdUntil_ = std::chrono::steady_clock::now() + kHoldLimit;
    }
    wake_.notify_all();
}

bool X11HotKey::holdsKeyboard() const {
    std::lock_guard lock(mutex_);
    return holding_;
}

void X11HotKey::releaseKeyboard() {
    std::lock_guard lock(mutex_);
    holding_ = false;
    if (!conn_) return;
    // Harmless when nothing is frozen. XCB may be used from any thread.
    xcb_allow_events(conn_, XCB_ALLOW_ASYNC_KEYBOARD, XCB_CURRENT_TIME);
    xcb_flush(conn_);
}

void X11HotKey::releaseOnceFocused() {
    if (!holdsKeyboard()) return;
    // Requests are handled in order: once the server says one of our windows has the focus, the
    // keys held back go there.
    if (focusIsOurs()) {
        releaseKeyboard();
        return;
    }
    QTimer::singleShot(10, &timers_, [this] { releaseOnceFocused(); });
}

bool X11HotKey::focusIsOurs() const {
    Reply<xcb_get_input_focus_reply_t> focus(
        xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
    if (!focus || focus->focus == XCB_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT) return false;
    // Windows made on this connection carry its resource id base.
    const xcb_setup_t* setup = xcb_get_setup(conn_);
    return (focus->focus & ~setup->resource_id_mask) == setup->resource_id_base;
}

void X11HotKey::watch() {
    std::unique_lock lock(mutex_);
    while (!quit_) {
        if (!holding_) {
            wake_.wait(lock);
            continue;
        }
        if (wake_.wait_until(lock, holdUntil_) == std::cv_status::timeout && holding_ &&
            std::chrono::steady_clock::now() >= holdUntil_) {
            holding_ = false;
            xcb_allow_events(conn_, XCB_ALLOW_ASYNC_KEYBOARD, XCB_CURRENT_TIME);
            xcb_flush(conn_);
            logDebug("Zendrik hot key: no window of ours took the keyboard; keys let go");
        }
    }
}

bool X11HotKey::isRepeat(std::uint32_t time) const {
    // Auto-repeat sends presses without releases (detectable auto-repeat), or a release and a
    // press with one time stamp. A press long after the last one is a new press even without a
    // release seen in between: auto-repeat never pauses that long while the key is held.
    if (lastRelease_ != 0 && time == lastRelease_) return true;
    return down_ && time - lastPress_ < kRepeatGapMs;
}

GrabFocusFilter::GrabFocusFilter() {
    if (QCoreApplication::instance()) QCoreApplication::instance()->installNativeEventFilter(this);
}

GrabFocusFilter::~GrabFocusFilter() {
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool GrabFocusFilter::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") return false;
    auto* ev = static_cast<xcb_generic_event_t*>(message);
    const std::uint8_t type = ev->response_type & 0x7f;
    if (type != XCB_FOCUS_IN && type != XCB_FOCUS_OUT) return false;
    const auto mode = reinterpret_cast<xcb_focus_in_event_t*>(ev)->mode;
    return mode == XCB_NOTIFY_MODE_GRAB || mode == XCB_NOTIFY_MODE_UNGRAB;
}

}  // namespace zendrik::input
