#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace zendrik::input {

// Frees an XCB reply (RAII around the malloc'ed replies of xcb_*_reply).
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeDeleter>;

// An XCB connection this code opened itself (tools and tests); Qt's own connection is borrowed.
class Connection {
  public:
    explicit Connection(const char* display = nullptr);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    xcb_connection_t* get() const { return conn_; }
    bool ok() const { return conn_ && !xcb_connection_has_error(conn_); }

  private:
    xcb_connection_t* conn_ = nullptr;
};

// Qt's connection to the X server, or null when the application does not run on xcb.
xcb_connection_t* qtConnection();
xcb_window_t rootWindow(xcb_connection_t* c);
xcb_atom_t atom(xcb_connection_t* c, const char* name);
std::optional<std::uint32_t> cardinalProperty(xcb_connection_t* c, xcb_window_t w, const char* name);
std::optional<xcb_window_t> windowProperty(xcb_connection_t* c, xcb_window_t w, const char* name);
// Whether a compositing manager owns _NET_WM_CM_S<screen>.
bool compositingManagerRunning(xcb_connection_t* c);
// The class part of WM_CLASS of the client window in or below `w` (a frame or the client itself);
// "" when there is none.
std::string windowClass(xcb_connection_t* c, xcb_window_t w);
// The digit that a key (an X key code) carries on any level of the keyboard map, as the keys of
// the digit row do on layouts whose digits need Shift (French AZERTY: "&" and "1" on one key);
// none for a key without a digit 0-9 (the keypad's digits are keys of their own).
std::optional<int> digitOnKey(xcb_connection_t* c, std::uint32_t keyCode);
// Gives the window the keyboard focus directly (windows that bypass the window manager).
void setInputFocus(xcb_connection_t* c, xcb_window_t w);

}  // namespace zendrik::input
