#pragma once

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace zendrik::x11 {

// A reply of XCB, freed with free().
template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <class T>
Reply<T> reply(T* raw) {
    return Reply<T>(raw, &std::free);
}

// One connection to an X server, closed with the object.
class Connection {
  public:
    // Connects to `display` (DISPLAY when empty); check ok() and error().
    explicit Connection(const std::string& display = {});
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    bool ok() const { return c_ && !xcb_connection_has_error(c_); }
    const std::string& error() const { return error_; }
    xcb_connection_t* get() const { return c_; }
    xcb_screen_t* screen() const { return screen_; }
    xcb_window_t root() const { return screen_ ? screen_->root : xcb_window_t{XCB_WINDOW_NONE}; }
    xcb_atom_t atom(const char* name, bool onlyIfExists = false) const;
    // Whether a compositing manager owns _NET_WM_CM_S<screen>.
    bool compositorRunning() const;

  private:
    xcb_connection_t* c_ = nullptr;
    xcb_screen_t* screen_ = nullptr;
    int screenNumber_ = 0;
    std::string error_;
};

// An X resource freed with the given request when the object goes.
template <class Id, xcb_void_cookie_t (*Free)(xcb_connection_t*, Id)>
class Resource {
  public:
    Resource() = default;
    Resource(xcb_connection_t* c, Id id) : c_(c), id_(id) {}
    ~Resource() { reset(); }
    Resource(Resource&& o) noexcept : c_(o.c_), id_(o.id_) { o.id_ = 0; }
    Resource& operator=(Resource&& o) noexcept {
        if (this != &o) {
            reset();
            c_ = o.c_;
            id_ = o.id_;
            o.id_ = 0;
        }
        return *this;
    }
    Resource(const Resource&) = delete;
    Resource& operator=(const Resource&) = delete;
    Id get() const { return id_; }
    explicit operator bool() const { return id_ != 0; }
    void reset() {
        if (id_ && c_) Free(c_, id_);
        id_ = 0;
    }

  private:
    xcb_connection_t* c_ = nullptr;
    Id id_ = 0;
};

}  // namespace zendrik::x11
