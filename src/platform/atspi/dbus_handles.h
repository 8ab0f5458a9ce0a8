/*
 * Ties libdbus messages, pending calls, private connections and errors to C++ scopes, so that what
 * was acquired is given back on every exit path. The handles are unique_ptr aliases: each owns one
 * reference, and its deleter runs only for a non-null pointer.
 */
#pragma once

#include <dbus/dbus.h>

#include <memory>
#include <string>

namespace zendrik::atspi {

// Owning handles for libdbus objects.
struct MessageUnref {
    void operator()(DBusMessage* m) const { dbus_message_unref(m); }
};
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

struct PendingUnref {
    void operator()(DBusPendingCall* p) const {
        // A call still waiting for its reply is cancelled first, because the connection would
        // otherwise keep it registered after our reference is gone.
        if (!dbus_pending_call_get_completed(p)) dbus_pending_call_cancel(p);
        dbus_pending_call_unref(p);
    }
};
using Pending = std::unique_ptr<DBusPendingCall, PendingUnref>;

// A private connection: closed before its last reference goes.
struct ConnectionClose {
    void operator()(DBusConnection* c) const {
        dbus_connection_close(c);
        dbus_connection_unref(c);
    }
};
using Connection = std::unique_ptr<DBusConnection, ConnectionClose>;

class Error {
  public:
    // libdbus requires an initialized error before it is passed to a call.
    Error() { dbus_error_init(&error_); }
    ~Error() { dbus_error_free(&error_); }
    Error(const Error&) = delete;
    Error& operator=(const Error&) = delete;
    DBusError* get() { return &error_; }
    bool isSet() const { return dbus_error_is_set(&error_); }
    std::string message() const { return isSet() && error_.message ? error_.message : ""; }

  private:
    DBusError error_;
};

}  // namespace zendrik::atspi
