/*
 * Reads other applications' accessibility trees over AT-SPI on D-Bus and answers in AX attribute
 * names. application() finds the program with a given process id and prefers a direct connection
 * to it. attributes() then does the main work, turning an element's replies into role, text,
 * position and children. Children are queued as they are made, and topUp() sends their first calls
 * early, so replies arrive while other elements are being read. Text offsets can be used only
 * after attributes() has read that element's text. One time-out marks the shared AppRequest dead,
 * and later requests through it fail at once.
 */
#include "platform/atspi/atspi_tree.h"

#include <atspi/atspi-constants.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/log.h"
#include "platform/atspi/atspi_roles.h"
#include "platform/atspi/dbus_handles.h"
#include "text/utf.h"

namespace zendrik {
namespace {

using atspi::Connection;
using atspi::Message;
using atspi::Pending;

constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kComponent = "org.a11y.atspi.Component";
constexpr const char* kText = "org.a11y.atspi.Text";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr const char* kRegistry = "org.a11y.atspi.Registry";
constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
// A reference with this path means "no object"; makeChildren() and children() leave it out.
constexpr const char* kNullPath = "/org/a11y/atspi/null";
// The element, range and character extents calls must all use the same coordinate type, because
// visibleRange() compares character boxes directly with the element's box.
constexpr std::uint32_t kScreenCoords = ATSPI_COORD_TYPE_SCREEN;
// Elements of a walk whose first batch may be in flight at once. Small enough that a call waiting
// behind the others still meets the per-call time-out of a busy application.
constexpr int kPrefetchWindow = 8;

// The text of an element as handed to the reader (U+FFFC removed), and where the removed
// characters were, to translate offsets back to the application's character offsets.
struct TextMap {
    std::string text;
    std::vector<std::size_t> removedAt;  // original code-point offsets of removed U+FFFC, ascending

    // Steps through the UTF-8 text one code point at a time, since AT-SPI counts text offsets in
    // characters, not bytes. For a, U+FFFC, b the result is the text "ab" with removedAt {1}.
    static TextMap of(std::string_view original) {
        TextMap m;
        std::size_t cp = 0;
        for (std::size_t i = 0; i < original.size();) {
            unsigned char c = static_cast<unsigned char>(original[i]);
            std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            // A sequence cut off at the end of the string is shortened to the bytes that are left,
            // so i cannot pass the end.
            len = std::min(len, original.size() - i);
            if (original.substr(i, len) == "\xEF\xBF\xBC")
                m.removedAt.push_back(cp);
            else
                m.text.append(original.substr(i, len));
            i += len;
            // Counts removed characters too, so removedAt holds positions in the application's
            // text rather than in the shortened one.
            ++cp;
        }
        return m;
    }
    // UTF-16 offset in `text` to the application's code-point offset.
    long toApp(long utf16) const {
        // Goes from UTF-16 units to bytes and then to code points of the shortened text. A
        // negative offset counts as 0.
        std::size_t kept = utf::codePointOffset(
            text, utf::byteOffsetFromUtf16(text, static_cast<std::size_t>(std::max(0L, utf16))));
        std::size_t original = kept;
        // Each removed character at or before the position reached so far pushes it on by one,
        // which works only in ascending order. With a, U+FFFC, U+FFFC, b and removedAt {1, 2},
        // offset 1 ("b") becomes 2, then 3, which is where b stands in the application's text.
        for (std::size_t at : removedAt)
            if (at <= original) ++original;
        return static_cast<long>(original);
    }
    // The way back: subtracts the removed characters that stand strictly before the offset. With
    // a, U+FFFC, b, offset 2 has one before it and gives 1, the "b" of "ab". Offset 1, the removed
    // character itself, also gives 1, so it maps to the next kept character.
    long fromApp(long original) const {
        std::size_t o = static_cast<std::size_t>(std::max(0L, original));
        std::size_t removed = static_cast<std::size_t>(
            std::lower_bound(removedAt.begin(), removedAt.end(), o) - removedAt.begin());
        std::size_t kept = o - std::min(o, removed);
        return static_cast<long>(utf::utf16Offset(text, utf::byteOffsetFromCodePoint(text, kept)));
    }
    // Length in the application's characters, removed ones included; visibleRange() uses it as the
    // upper end of its search.
    std::size_t appLength() const { return utf::codePointOffset(text, text.size()) + removedAt.size(); }
};

// The requests of one reading of one application: its time-out, whether it has stopped
// answering, and the elements whose first batch is still to be sent.
struct AppRequest {
    std::string bus;
    int pid = 0;
    // The application's own peer-to-peer connection where it offers one, else the bus.
    std::shared_ptr<DBusConnection> connection;
    // Read by sendOn() for each call it sends, so a change affects later calls and not those
    // already in flight.
    std::atomic<int> timeoutMs{100};
    // Set by giveUp() and not cleared again; a new call of application() starts with a fresh
    // AppRequest. Atomic because it is read without holding the mutex.
    std::atomic<bool> dead{false};
    // Guards waiting and inFlight. Where an element's mutex is needed too, this one is taken
    // first, as in topUp().
    std::mutex mutex;
    // Weak, so that an element the reader has dropped is not kept alive, or asked about, just
    // because it is queued.
    std::deque<std::weak_ptr<const struct Element>> waiting;
    // Raised when topUp() sends a first batch and lowered when takeOrSendFirstBatch() hands it to
    // the reader, not when its replies arrive.
    int inFlight = 0;
};

// One call in flight and when its answer is due.
struct Call {
    Pending pending;
    // wait() judges the time-out by this moment, fixed when the call was sent. Time spent waiting
    // for earlier calls therefore counts against it.
    std::chrono::steady_clock::time_point deadline;
    bool notified = false;  // its reply goes to a notify function, not to the waiter
    // An empty Call stands for one that could not be sent. wait() answers it with no reply at
    // once, so callers can chain the two without checking in between.
    explicit operator bool() const { return pending != nullptr; }
};

// What every element is asked first; the rest depends on its role.
struct FirstBatch {
    Call role, extents, children;
};

// The top-level window an element is in, and how far its positions are from the screen's
// (worked out once, when first needed).
struct WindowPlace {
    std::string path;
    std::mutex mutex;
    // True with an empty shift means the window was asked about and its place is not known; that
    // result is kept and not asked for again.
    bool resolved = false;
    std::optional<Point> shift;
};

// One accessible object. The elements that come from one application() call share its AppRequest,
// and so its connection, time-out and dead flag. The mutable members are caches filled while the
// tree works on const elements.
struct Element : AXElement {
    std::shared_ptr<AppRequest> app;
    std::string path;
    std::shared_ptr<WindowPlace> place;  // none for the application element
    bool isApplication = false;
    bool underTextContainer = false;

    // Guards prefetched and text; the early replies below have their own mutex, because they are
    // filled from inside a dispatch.
    mutable std::mutex mutex;
    mutable std::optional<FirstBatch> prefetched;
    // Set only when attributes() got the text from the Text interface. It stays empty when the
    // value came from the name, since offsets into a name mean nothing to the Text calls.
    mutable std::optional<TextMap> text;

    // Filled when the role of a prefetched element arrives: the role reply, and the follow-up
    // calls its role needs, sent at once.
    mutable std::mutex earlyMutex;
    mutable Message earlyRole;
    mutable Call earlyText, earlyName, earlyStates, earlyIfaces, earlyAttrs;
};

Message newCall(const std::string& bus, const std::string& path, const char* iface, const char* method) {
    return Message(dbus_message_new_method_call(bus.c_str(), path.c_str(), iface, method));
}

// ---- reply parsing -----------------------------------------------------------------------------

std::optional<std::uint32_t> readUint(DBusMessage* m) {
    DBusMessageIter it;
    if (!m || !dbus_message_iter_init(m, &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_UINT32)
        return std::nullopt;
    dbus_uint32_t v = 0;
    dbus_message_iter_get_basic(&it, &v);
    return v;
}

// Looks inside a variant, because Properties.Get wraps its value in one while other methods return
// the string bare. Anything that is neither a string nor an object path gives nothing, which also
// ends the loop in readStrings().
std::optional<std::string> readString(DBusMessageIter* it) {
    int type = dbus_message_iter_get_arg_type(it);
    if (type == DBUS_TYPE_VARIANT) {
        DBusMessageIter inner;
        dbus_message_iter_recurse(it, &inner);
        return readString(&inner);
    }
    if (type != DBUS_TYPE_STRING && type != DBUS_TYPE_OBJECT_PATH) return std::nullopt;
    const char* s = nullptr;
    dbus_message_iter_get_basic(it, &s);
    return std::string(s ? s : "");
}

std::optional<std::string> readString(DBusMessage* m) {
    DBusMessageIter it;
    if (!m || !dbus_message_iter_init(m, &it)) return std::nullopt;
    return readString(&it);
}

std::optional<bool> readBool(DBusMessage* m) {
    DBusMessageIter it;
    if (!m || !dbus_message_iter_init(m, &it)) return std::nullopt;
    if (dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_VARIANT) {
        DBusMessageIter inner;
        dbus_message_iter_recurse(&it, &inner);
        it = inner;
    }
    if (dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_BOOLEAN) return std::nullopt;
    dbus_bool_t b = false;
    dbus_message_iter_get_basic(&it, &b);
    return b != 0;
}

// A missing or odd reply reads as no states set. The caller cannot tell that from an element that
// really has none.
std::uint64_t readStates(DBusMessage* m) {
    DBusMessageIter it, arr;
    if (!m || !dbus_message_iter_init(m, &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_ARRAY)
        return 0;
    dbus_message_iter_recurse(&it, &arr);
    std::uint64_t states = 0;
    for (int word = 0; word < 2 && dbus_message_iter_get_arg_type(&arr) == DBUS_TYPE_UINT32; ++word) {
        dbus_uint32_t v = 0;
        dbus_message_iter_get_basic(&arr, &v);
        // The first word fills bits 0 to 31 and the second bits 32 to 63, so a state's number is
        // its bit: state 33 is bit 1 of the second word and lands at 32 + 1. Widening before the
        // shift matters, as shifting a 32-bit value by 32 is undefined.
        states |= static_cast<std::uint64_t>(v) << (32 * word);
        dbus_message_iter_next(&arr);
    }
    return states;
}

std::vector<std::string> readStrings(DBusMessage* m) {
    std::vector<std::string> out;
    DBusMessageIter it, arr;
    if (!m || !dbus_message_iter_init(m, &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_ARRAY)
        return out;
    dbus_message_iter_recurse(&it, &arr);
    // Stops at the end of the array, where the iterator's type is no longer a string.
    while (auto s = readString(&arr)) {
        out.push_back(*s);
        dbus_message_iter_next(&arr);
    }
    return out;
}

std::optional<Rect> readExtents(DBusMessage* m) {
    DBusMessageIter it, st;
    if (!m || !dbus_message_iter_init(m, &it)) return std::nullopt;
    dbus_int32_t v[4] = {0, 0, 0, 0};
    // Component.GetExtents returns its four numbers in a struct, while the Text extents calls
    // return them as separate arguments. Stepping into the struct lets one loop read both.
    if (dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_STRUCT) {
        dbus_message_iter_recurse(&it, &st);
        it = st;
    }
    for (int k = 0; k < 4; ++k) {
        if (dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_INT32) return std::nullopt;
        dbus_message_iter_get_basic(&it, &v[k]);
        dbus_message_iter_next(&it);
    }
    return Rect{double(v[0]), double(v[1]), double(v[2]), double(v[3])};
}

// a(so): the (bus name, object path) of each child.
std::vector<std::pair<std::string, std::string>> readRefs(DBusMessage* m) {
    std::vector<std::pair<std::string, std::string>> out;
    DBusMessageIter it, arr;
    if (!m || !dbus_message_iter_init(m, &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_ARRAY)
        return out;
    dbus_message_iter_recurse(&it, &arr);
    while (dbus_message_iter_get_arg_type(&arr) == DBUS_TYPE_STRUCT) {
        DBusMessageIter st;
        dbus_message_iter_recurse(&arr, &st);
        auto bus = readString(&st);
        dbus_message_iter_next(&st);
        auto path = readString(&st);
        // An entry missing either part is skipped, and the rest of the list is still read.
        if (bus && path) out.emplace_back(*bus, *path);
        dbus_message_iter_next(&arr);
    }
    return out;
}

std::map<std::string, std::string> readDict(DBusMessage* m) {
    std::map<std::string, std::string> out;
    DBusMessageIter it, arr;
    if (!m || !dbus_message_iter_init(m, &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_ARRAY)
        return out;
    dbus_message_iter_recurse(&it, &arr);
    while (dbus_message_iter_get_arg_type(&arr) == DBUS_TYPE_DICT_ENTRY) {
        DBusMessageIter entry;
        dbus_message_iter_recurse(&arr, &entry);
        auto k = readString(&entry);
        dbus_message_iter_next(&entry);
        auto v = readString(&entry);
        // emplace keeps the first value when a key occurs twice.
        if (k && v) out.emplace(*k, *v);
        dbus_message_iter_next(&arr);
    }
    return out;
}

bool contains(const std::vector<std::string>& v, std::string_view s) {
    return std::find(v.begin(), v.end(), s) != v.end();
}

// ---- the adapter -------------------------------------------------------------------------------

Call sendOn(AppRequest& app, Message& m) {
    DBusConnection* c = app.connection.get();
    // Once the application is dead nothing more is sent, so a walk over a hung program ends
    // quickly instead of paying the time-out for each element.
    if (!c || !m || app.dead) return {};
    const int timeoutMs = app.timeoutMs.load();
    DBusPendingCall* p = nullptr;
    // libdbus can report success and still leave the pending call null when the connection is
    // closed, hence the second test.
    if (!dbus_connection_send_with_reply(c, m.get(), &p, timeoutMs) || !p) return {};
    return {Pending(p), std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs)};
}

Call sendGetTextOn(const Element& e) {
    Message m = newCall(e.app->bus, e.path, kText, "GetText");
    // An end offset of -1 asks for the text up to its end.
    dbus_int32_t from = 0, to = -1;
    dbus_message_append_args(m.get(), DBUS_TYPE_INT32, &from, DBUS_TYPE_INT32, &to, DBUS_TYPE_INVALID);
    return sendOn(*e.app, m);
}

Call sendNameOn(const Element& e) {
    Message m = newCall(e.app->bus, e.path, kProperties, "Get");
    const char* iface = kAccessible;
    const char* prop = "Name";
    dbus_message_append_args(m.get(), DBUS_TYPE_STRING, &iface, DBUS_TYPE_STRING, &prop, DBUS_TYPE_INVALID);
    return sendOn(*e.app, m);
}

// Runs while the connection is dispatched, when the role of a prefetched element arrives: the
// follow-up calls of its role are sent right away, without waiting for the walk to reach it.
void onEarlyRole(DBusPendingCall* pending, void* data) {
    // The element may have been released while the call was in flight; then there is nobody to
    // prepare follow-up calls for.
    auto element = static_cast<std::weak_ptr<const Element>*>(data)->lock();
    if (!element) return;
    // Takes the reply away from the pending call. This is why wait() returns nothing for a
    // notified call and attributes() looks in earlyRole instead.
    Message reply(dbus_pending_call_steal_reply(pending));
    if (!reply) return;
    // Held until the role and its follow-up calls are all stored, so attributes() sees either none
    // or all of them. This function may only send: it runs inside wait()'s dispatch with io_ held,
    // and waiting here would lock io_ a second time on the same thread.
    std::lock_guard lock(element->earlyMutex);
    // An error reply counts as no role and triggers no follow-up calls, but it is still stored
    // below.
    auto role = dbus_message_get_type(reply.get()) == DBUS_MESSAGE_TYPE_METHOD_RETURN ? readUint(reply.get())
                                                                                      : std::nullopt;
    auto simple = [&](const char* method) {
        Message m = newCall(element->app->bus, element->path, kAccessible, method);
        return sendOn(*element->app, m);
    };
    switch (role ? atspi::needsOf(*role) : atspi::Needs::nothing) {
        case atspi::Needs::staticText:
            // attributes() asks nothing more of such an element either, so an early call would be
            // wasted.
            if (element->underTextContainer) break;
            element->earlyText = sendGetTextOn(*element);
            element->earlyName = sendNameOn(*element);
            break;
        case atspi::Needs::details:
            element->earlyStates = simple("GetState");
            element->earlyIfaces = simple("GetInterfaces");
            element->earlyName = sendNameOn(*element);
            element->earlyAttrs = simple("GetAttributes");
            break;
        case atspi::Needs::statesFirst:
            element->earlyStates = simple("GetState");
            break;
        case atspi::Needs::nothing:
            break;
    }
    element->earlyRole = std::move(reply);
}

void deleteWeakElement(void* data) {
    // Handed to libdbus together with the pointer that topUp() allocates; libdbus calls it when it
    // is done with that pointer.
    delete static_cast<std::weak_ptr<const Element>*>(data);
}

// Locks: mutex_ guards the connections and the peers_ map, and io_ covers reading and dispatching.
// Calls to one application are not made with mutex_ held, so a slow application does not block
// others that need a connection.
class AtspiTree final : public AXTree {
  public:
    AtspiTree(std::function<Rect(const Rect&)> toPoints, AXWindowOrigin windowOrigin)
        : toPoints_(std::move(toPoints)), windowOrigin_(std::move(windowOrigin)) {}

    bool isTrusted() override {
        // The answer is whether an accessibility bus connection can be had right now. It may
        // block, as connectLocked() asks the session bus each time with a limit of 1000 ms per
        // call.
        std::lock_guard lock(mutex_);
        return connectLocked() != nullptr;
    }

    AXElementPtr application(int pid) override {
        std::shared_ptr<DBusConnection> bus;
        {
            std::lock_guard lock(mutex_);
            if (!connectLocked()) return nullptr;
            // The copy keeps the connection open for this request even if connectLocked() later
            // replaces a11y_.
            bus = a11y_;
        }
        // The registry is treated like an application, so its calls use the same send and wait
        // path. It keeps the default time-out of 100 ms, and one time-out here ends the whole
        // search.
        auto registry = std::make_shared<AppRequest>();
        registry->bus = kRegistry;
        registry->connection = bus;
        // The children of the registry's root object are the running applications.
        Message m = newCall(kRegistry, kRootPath, kAccessible, "GetChildren");
        Call p = send(*registry, m);
        Message reply = wait(*registry, p);
        std::vector<Call> pids;
        auto apps = readRefs(reply.get());
        for (auto& [name, path] : apps) {
            // The bus daemon itself knows which process owns each name. All questions are sent
            // before the first answer is awaited, so the search costs about one round trip instead
            // of one per application.
            Message q(dbus_message_new_method_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                   "org.freedesktop.DBus", "GetConnectionUnixProcessID"));
            const char* n = name.c_str();
            dbus_message_append_args(q.get(), DBUS_TYPE_STRING, &n, DBUS_TYPE_INVALID);
            pids.push_back(send(*registry, q));
        }
        for (std::size_t k = 0; k < apps.size(); ++k) {
            Message r = wait(*registry, pids[k]);
            auto v = readUint(r.get());
            // A name without an answer is passed over. If several names belong to the process, the
            // first in the registry's order wins.
            if (!v || static_cast<int>(*v) != pid) continue;
            auto app = std::make_shared<AppRequest>();
            app->bus = apps[k].first;
            app->pid = pid;
            app->connection = bus;
            // The address has to be asked for over the bus, so the bus is set as the connection
            // first and replaced only if a peer connection was opened.
            if (auto peer = peerOf(*app, apps[k].second)) app->connection = std::move(peer);
            auto e = std::make_shared<Element>();
            e->app = app;
            e->path = apps[k].second;
            e->isApplication = true;
            return e;
        }
        return nullptr;
    }

    // The application's own connection, which spares every call the trip through the bus daemon;
    // null when it offers none. Opened once per application and kept while it lasts.
    std::shared_ptr<DBusConnection> peerOf(AppRequest& app, const std::string& rootPath) {
        {
            std::lock_guard lock(mutex_);
            auto it = peers_.find(app.bus);
            if (it != peers_.end()) {
                // A connection that has dropped is not reused; its entry is erased and the
                // application is asked for its address again.
                if (it->second && dbus_connection_get_is_connected(it->second.get())) return it->second;
                peers_.erase(it);
            }
        }
        // mutex_ is not held here, because the call can take as long as the application's
        // time-out.
        Message m = newCall(app.bus, rootPath, "org.a11y.atspi.Application", "GetApplicationBusAddress");
        Call p = send(app, m);
        auto address = readString(wait(app, p).get());
        std::shared_ptr<DBusConnection> peer;
        if (address && !address->empty() && !app.dead) {
            atspi::Error error;
            if (DBusConnection* c = dbus_connection_open_private(address->c_str(), error.get())) {
                dbus_connection_set_exit_on_disconnect(c, false);
                peer = std::shared_ptr<DBusConnection>(c, atspi::ConnectionClose{});
            }
        }
        // A time-out says nothing about whether the application offers a connection, so no answer
        // is stored.
        if (!peer && app.dead) return nullptr;  // ask again next time
        std::lock_guard lock(mutex_);
        peers_[app.bus] = peer;  // also remembers that there is none
        return peer;
    }

    void setMessagingTimeout(const AXElementPtr& app, double seconds) override {
        // Rounds to the nearest millisecond and keeps at least 1: 0.25 seconds gives 250, and 0
        // gives 1. The value is shared, so it holds for all elements of that application handle.
        if (auto* e = dynamic_cast<const Element*>(app.get()))
            e->app->timeoutMs = std::max(1, static_cast<int>(seconds * 1000 + 0.5));
    }

    AXValue attribute(const AXElementPtr& element, std::string_view name) override {
        const auto* e = dynamic_cast<const Element*>(element.get());
        if (!e || e->app->dead) return AXError{};
        AppRequest& app = *e->app;
        if (name == "AXWindows" || name == "AXMainWindow" || name == "AXFocusedWindow") {
            // Top-level windows are the children of the application element, so these names are
            // meant to be asked of that one.
            std::vector<AXElementPtr> windows = children(*e);
            if (name == "AXWindows") return windows;
            if (windows.empty()) return AXError{};
            if (name == "AXMainWindow") return windows.front();
            std::vector<Call> states;
            for (const auto& w : windows) {
                // The cast holds because children() creates nothing but Element objects. The
                // states of all windows are asked for together and then checked in order.
                Message m = newCall(app.bus, static_cast<const Element&>(*w).path, kAccessible, "GetState");
                states.push_back(send(app, m));
            }
            for (std::size_t k = 0; k < windows.size(); ++k) {
                Message r = wait(app, states[k]);
                if (atspi::hasState(readStates(r.get()), ATSPI_STATE_ACTIVE)) return windows[k];
            }
            return AXError{};
        }
        if (name == "AXPosition" || name == "AXSize") {
            auto r = extents(*e);
            if (r && windowOrigin_) r = points(*r, *e);
            if (!r) return AXError{};
            if (name == "AXPosition") return r->origin();
            return r->size();
        }
        if (name == "AXTitle") {
            Call p = sendName(*e);
            auto s = readString(wait(app, p).get());
            if (!s) return AXError{};
            return *s;
        }
        if (name == "AXVisibleCharacterRange") return visibleRange(*e);
        if (name == "AXRole" || name == "AXValue" || name == "AXChildren") {
            // Goes through attributes() so that a single question gets the same role mapping and
            // text rules as a full reading, at the price of the same calls.
            auto answer = attributes(element, {std::string(name)});
            if (!answer || answer->empty()) return AXError{};
            return answer->front();
        }
        // "AXManualAccessibility" and anything else: AT-SPI has no such switch.
        return AXError{};
    }

    std::optional<std::vector<AXValue>> attributes(const AXElementPtr& element,
                                                   const std::vector<std::string>& names) override {
        const auto* e = dynamic_cast<const Element*>(element.get());
        if (!e || e->app->dead) return std::nullopt;
        AppRequest& app = *e->app;

        // The batch may have been sent long ago by topUp(). Its role reply comes either from
        // wait() or, for a notified call, from earlyRole, so both places are tried.
        FirstBatch batch = takeOrSendFirstBatch(*e);
        Message roleReply = wait(app, batch.role);
        Call earlyText, earlyName, earlyStates, earlyIfaces, earlyAttrs;
        {
            // Taken only after the wait for the role, since it is the dispatch in that wait that
            // may run onEarlyRole(). Moving the calls out also means they are used once; a second
            // reading sends new ones.
            std::lock_guard lock(e->earlyMutex);
            if (!roleReply) roleReply = std::move(e->earlyRole);
            earlyText = std::move(e->earlyText);
            earlyName = std::move(e->earlyName);
            earlyStates = std::move(e->earlyStates);
            earlyIfaces = std::move(e->earlyIfaces);
            earlyAttrs = std::move(e->earlyAttrs);
        }
        // Uses the call sent ahead if there is one and otherwise sends it now, so the code below
        // need not know whether the element was prefetched.
        auto early = [](Call& sent, auto send) { return sent ? std::move(sent) : send(); };
        // wait() already filters out error replies, but one that came through onEarlyRole() has
        // not been checked, so it is dropped here.
        if (roleReply && dbus_message_get_type(roleReply.get()) != DBUS_MESSAGE_TYPE_METHOD_RETURN)
            roleReply.reset();
        Message extentsReply = wait(app, batch.extents);
        Message childrenReply = wait(app, batch.children);
        // Taking the batch freed a place in the window. Refilling it before the follow-up calls
        // are awaited lets the next elements' replies arrive during those waits.
        topUp(app);
        if (app.dead) return std::nullopt;
        auto role = readUint(roleReply.get());
        // Without a role nothing else can be interpreted, so the whole element fails rather than
        // giving a partial answer.
        if (!role) return std::nullopt;

        atspi::RoleFacts facts;
        facts.role = *role;
        facts.underTextContainer = e->underTextContainer;
        // Roles that may give text are asked for their states, interfaces, name and attributes;
        // containers whose states alone decide are asked for those first; password fields are
        // asked nothing more.
        Message nameReply;
        const atspi::Needs needs = e->isApplication ? atspi::Needs::nothing : atspi::needsOf(facts.role);
        auto askDetails = [&](bool withStates) {
            // The calls are all sent before the first wait, so their round trips overlap.
            // withStates is false when the states are already in facts.
            Call states =
                withStates ? early(earlyStates, [&] { return simpleCall(*e, "GetState"); }) : Call{};
            Call ifaces = early(earlyIfaces, [&] { return simpleCall(*e, "GetInterfaces"); });
            Call name = early(earlyName, [&] { return sendName(*e); });
            Call attrs = early(earlyAttrs, [&] { return simpleCall(*e, "GetAttributes"); });
            if (withStates) facts.states = readStates(wait(app, states).get());
            std::vector<std::string> list = readStrings(wait(app, ifaces).get());
            facts.hasText = contains(list, kText);
            facts.hasHyperlink = contains(list, "org.a11y.atspi.Hyperlink");
            nameReply = wait(app, name);
            facts.attributes = readDict(wait(app, attrs).get());
        };
        std::optional<std::string> earlyTextValue;
        if (needs == atspi::Needs::staticText && !facts.underTextContainer) {
            // The text answers for the Text interface: elements without it answer with an error.
            Call text = early(earlyText, [&] { return sendGetText(*e); });
            Call name = early(earlyName, [&] { return sendName(*e); });
            earlyTextValue = readString(wait(app, text).get());
            facts.hasText = earlyTextValue.has_value();
            nameReply = wait(app, name);
        } else if (needs == atspi::Needs::details) {
            askDetails(true);
        } else if (needs == atspi::Needs::statesFirst) {
            Call states = early(earlyStates, [&] { return simpleCall(*e, "GetState"); });
            facts.states = readStates(wait(app, states).get());
            // The role is judged here from the states alone. Only an element that is more than a
            // plain group costs the other three calls, and its role is worked out again below with
            // all facts.
            if (atspi::readerRole(facts) != "AXGroup") askDetails(false);
        }
        if (app.dead) return std::nullopt;
        const std::string mapped = e->isApplication ? "AXApplication" : atspi::readerRole(facts);
        const bool password = mapped == "AXSecureTextField";
        const bool textRole = mapped == "AXStaticText" || mapped == "AXTextField" || mapped == "AXTextArea" ||
                              mapped == "AXComboBox";
        // A password field's name is dropped along with its text, so neither its value nor its
        // title can carry anything.
        std::optional<std::string> name = password ? std::nullopt : readString(nameReply.get());

        // Text: the Text interface where there is one, else the name. Never for password fields.
        AXValue value = AXError{}, title = AXError{};
        bool containerText = false;
        auto readText = [&]() -> std::optional<std::string> {
            if (password || !facts.hasText) return std::nullopt;
            // The text fetched for a static text element is used up first, which saves a second
            // GetText; other elements send the call here.
            std::optional<std::string> s = std::exchange(earlyTextValue, std::nullopt);
            if (!s) {
                Call p = sendGetText(*e);
                s = readString(wait(app, p).get());
            }
            if (!s) return std::nullopt;
            TextMap map = TextMap::of(*s);
            std::string text = map.text;
            std::lock_guard lock(e->mutex);
            // Keeps the offsets for later range questions. They refer to exactly this text, which
            // is also the one returned to the reader.
            e->text = std::move(map);
            return text;
        };
        if (!password && textRole) {
            if (auto t = readText()) {
                value = *t;
                // Marks that the children lie inside text already reported, so makeChildren() can
                // pass this on and their text is not read a second time.
                containerText = !t->empty();
            } else if (name) {
                // Reached only when the Text interface gave no answer. An empty text from it is an
                // answer and does not fall back to the name.
                value = TextMap::of(*name).text;
            }
        } else if (!password && mapped != "AXGroup" && mapped != "AXApplication") {
            std::string n = name ? TextMap::of(*name).text : std::string();
            // A nameless element such as a button may still show its label through the Text
            // interface. Windows are left without a title instead.
            if (n.empty() && mapped != "AXWindow") {
                if (auto t = readText()) n = *t;
            }
            title = n;
        }

        std::vector<AXValue> out;
        out.reserve(names.size());
        std::optional<Rect> r = readExtents(extentsReply.get());
        // May turn a known rectangle into nothing when the window's place on the screen is
        // unknown; position and size are then both errors.
        if (r) r = points(*r, *e);
        // The results stand in the order of names, one for each, with an error in the place of an
        // unknown name so that positions still match.
        for (const std::string& n : names) {
            if (n == "AXRole")
                out.emplace_back(mapped);
            else if (n == "AXValue")
                out.push_back(value);
            else if (n == "AXTitle")
                out.push_back(title);
            else if (n == "AXPosition")
                out.push_back(r ? AXValue{r->origin()} : AXValue{AXError{}});
            else if (n == "AXSize")
                out.push_back(r ? AXValue{r->size()} : AXValue{AXError{}});
            else if (n == "AXChildren") {
                // Children are created, and queued for prefetching, only if the caller asked for
                // them.
                std::vector<AXElementPtr> kids =
                    makeChildren(*e, readRefs(childrenReply.get()), containerText);
                out.emplace_back(std::move(kids));
            } else
                out.emplace_back(AXError{});
        }
        return out;
    }

    AXValue parameterizedAttribute(const AXElementPtr& element, std::string_view name,
                                   const AXValue& p) override {
        const auto* e = dynamic_cast<const Element*>(element.get());
        const auto* range = std::get_if<AXRange>(&p);
        if (!e || !range || name != "AXBoundsForRange" || e->app->dead) return AXError{};
        dbus_int32_t from = 0, to = 0;
        {
            std::lock_guard lock(e->mutex);
            // Without a text read earlier there is nothing to translate the offsets with.
            if (!e->text) return AXError{};
            // Both ends are translated separately, because removed characters inside the range
            // make it longer in the application's count. For a, U+FFFC, b the range of "ab" (0,
            // length 2) becomes 0 to 3. A negative length counts as 0.
            from = static_cast<dbus_int32_t>(e->text->toApp(range->location));
            to = static_cast<dbus_int32_t>(e->text->toApp(range->location + std::max(0L, range->length)));
        }
        Message m = newCall(e->app->bus, e->path, kText, "GetRangeExtents");
        dbus_uint32_t coords = kScreenCoords;
        dbus_message_append_args(m.get(), DBUS_TYPE_INT32, &from, DBUS_TYPE_INT32, &to, DBUS_TYPE_UINT32,
                                 &coords, DBUS_TYPE_INVALID);
        Call pending = send(*e->app, m);
        auto r = readExtents(wait(*e->app, pending).get());
        if (!r) return AXError{};
        const auto box = points(*r, *e);
        if (!box) return AXError{};
        return *box;
    }

    bool setAttribute(const AXElementPtr&, std::string_view, const AXValue&) override { return false; }

  private:
    // The accessibility bus, when the session has one and accessibility is enabled.
    DBusConnection* connectLocked() {
        // Thread support in libdbus is set up before the first connection is opened, and once for
        // the whole process.
        static std::once_flag threads;
        std::call_once(threads, [] { dbus_threads_init_default(); });
        // Dropped connections are forgotten first, so the code below opens new ones. Requests
        // still holding the old accessibility bus connection keep their own reference.
        if (a11y_ && !dbus_connection_get_is_connected(a11y_.get())) a11y_.reset();
        if (session_ && !dbus_connection_get_is_connected(session_.get())) session_.reset();
        atspi::Error error;
        if (!session_) {
            session_.reset(dbus_bus_get_private(DBUS_BUS_SESSION, error.get()));
            if (!session_) return nullptr;
            // libdbus would otherwise end this process when the session bus goes away.
            dbus_connection_set_exit_on_disconnect(session_.get(), false);
        }
        // Enabled now? (Checked on every request: the user may switch it off.)
        Message get(dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus", kProperties, "Get"));
        const char* iface = "org.a11y.Status";
        const char* prop = "IsEnabled";
        dbus_message_append_args(get.get(), DBUS_TYPE_STRING, &iface, DBUS_TYPE_STRING, &prop,
                                 DBUS_TYPE_INVALID);
        Message enabled(
            dbus_connection_send_with_reply_and_block(session_.get(), get.get(), 1000, error.get()));
        // No answer counts as switched off. An open a11y_ is kept all the same and is used again
        // once accessibility is back on.
        if (!enabled || !readBool(enabled.get()).value_or(false)) return nullptr;
        if (a11y_) return a11y_.get();

        Message addr(
            dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress"));
        atspi::Error error2;
        Message reply(
            dbus_connection_send_with_reply_and_block(session_.get(), addr.get(), 1000, error2.get()));
        auto address = readString(reply.get());
        if (!address || address->empty()) return nullptr;
        atspi::Error error3;
        Connection c(dbus_connection_open_private(address->c_str(), error3.get()));
        if (!c) {
            logLine("Zendrik accessibility: cannot open the accessibility bus: " + error3.message());
            return nullptr;
        }
        // A message bus accepts other calls only after this greeting. The peer connections in
        // peerOf() have no bus daemon at the other end and so skip it.
        if (!dbus_bus_register(c.get(), error3.get())) {
            logLine("Zendrik accessibility: cannot register on the accessibility bus: " + error3.message());
            return nullptr;
        }
        dbus_connection_set_exit_on_disconnect(c.get(), false);
        // From here on the connection is shared between the tree and the requests using it, and
        // ConnectionClose disposes of it when the last one lets go.
        a11y_ = std::shared_ptr<DBusConnection>(c.release(), atspi::ConnectionClose{});
        return a11y_.get();
    }

    Call send(AppRequest& app, Message& m) { return sendOn(app, m); }

    // The reply, or nothing. A time-out or a vanished peer ends the request for that application.
    // Waits by reading the connection and dispatching what arrived (which completes the calls of
    // later elements too); libdbus's own blocking wait would spin while other replies are queued.
    Message wait(AppRequest& app, Call& call) {
        if (!call) return nullptr;
        DBusConnection* c = app.connection.get();
        // The completed flag is looked at before the deadline, so a reply that came in during
        // another call's wait still counts, however late it is collected.
        while (!dbus_pending_call_get_completed(call.pending.get())) {
            if (app.dead) {
                call.pending.reset();
                return nullptr;
            }
            {
                // Held for one round only: dispatch, check, then a short read. onEarlyRole() runs
                // inside this dispatch, with the lock held.
                std::lock_guard io(io_);
                while (dbus_connection_dispatch(c) == DBUS_DISPATCH_DATA_REMAINS) {
                }
                if (dbus_pending_call_get_completed(call.pending.get())) break;
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                      call.deadline - std::chrono::steady_clock::now())
                                      .count();
                if (left <= 0) {
                    call.pending.reset();
                    // One missed deadline gives up the whole application, not just this call; the
                    // other calls still waiting then return at the dead test above.
                    giveUp(app, DBUS_ERROR_NO_REPLY);
                    return nullptr;
                }
                // Short slices, so that another thread waiting on this connection gets its turn.
                if (!dbus_connection_read_write(c, static_cast<int>(std::min<long long>(left, 5)))) {
                    call.pending.reset();
                    giveUp(app, DBUS_ERROR_DISCONNECTED);
                    return nullptr;
                }
            }
        }
        if (call.notified) {
            call.pending.reset();
            return nullptr;
        }
        Message reply(dbus_pending_call_steal_reply(call.pending.get()));
        call.pending.reset();
        if (!reply) return nullptr;
        if (dbus_message_get_type(reply.get()) == DBUS_MESSAGE_TYPE_ERROR) {
            const char* err = dbus_message_get_error_name(reply.get());
            std::string_view n = err ? err : "";
            // These errors mean that nobody is answering. Any other error, such as an interface
            // the object does not have, only leaves this one answer empty, and attributes() relies
            // on that when it tries GetText on static text.
            if (n == DBUS_ERROR_NO_REPLY || n == DBUS_ERROR_TIMEOUT || n == DBUS_ERROR_SERVICE_UNKNOWN ||
                n == DBUS_ERROR_DISCONNECTED || n == DBUS_ERROR_NAME_HAS_NO_OWNER)
                giveUp(app, n);
            return nullptr;
        }
        return reply;
    }

    void giveUp(AppRequest& app, std::string_view why) {
        // The exchange lets only the first failure through, so an application is logged once even
        // if several calls or threads fail together.
        if (!app.dead.exchange(true) && app.bus != kRegistry)
            logLine("Zendrik accessibility: application " + app.bus +
                    " stopped answering: " + std::string(why));
    }

    Call sendName(const Element& e) { return sendNameOn(e); }

    Call sendGetText(const Element& e) { return sendGetTextOn(e); }

    Call sendExtents(const Element& e) {
        Message m = newCall(e.app->bus, e.path, kComponent, "GetExtents");
        dbus_uint32_t coords = kScreenCoords;
        dbus_message_append_args(m.get(), DBUS_TYPE_UINT32, &coords, DBUS_TYPE_INVALID);
        return send(*e.app, m);
    }

    Call simpleCall(const Element& e, const char* method) {
        Message m = newCall(e.app->bus, e.path, kAccessible, method);
        return send(*e.app, m);
    }

    FirstBatch sendFirstBatch(const Element& e) {
        FirstBatch b;
        b.role = simpleCall(e, "GetRole");
        b.extents = sendExtents(e);
        b.children = simpleCall(e, "GetChildren");
        return b;
    }

    FirstBatch takeOrSendFirstBatch(const Element& e) {
        std::optional<FirstBatch> b;
        {
            std::lock_guard lock(e.mutex);
            // Empties the element's batch, so it is handed out once. The element's lock is
            // released before the application's is taken, because topUp() takes them in the
            // opposite order and holding both here could deadlock.
            b.swap(e.prefetched);
        }
        if (!b) return sendFirstBatch(e);
        std::lock_guard appLock(e.app->mutex);
        --e.app->inFlight;
        return std::move(*b);
    }

    // Keeps the first batches of the next elements of the walk in flight.
    void topUp(AppRequest& app) {
        std::lock_guard lock(app.mutex);
        while (!app.dead && app.inFlight < kPrefetchWindow && !app.waiting.empty()) {
            std::shared_ptr<const Element> next = app.waiting.front().lock();
            app.waiting.pop_front();
            // The reader has dropped this element, so its place goes to the next in the queue.
            if (!next) continue;
            std::lock_guard elementLock(next->mutex);
            if (next->prefetched) continue;
            next->prefetched = sendFirstBatch(*next);
            // If the notify function cannot be installed, notified stays false and wait() collects
            // the role reply itself. The pointer given to libdbus is weak, so a pending call does
            // not keep its element alive.
            if (DBusPendingCall* role = next->prefetched->role.pending.get())
                next->prefetched->role.notified = dbus_pending_call_set_notify(
                    role, onEarlyRole, new std::weak_ptr<const Element>(next), deleteWeakElement);
            ++app.inFlight;
        }
    }

    std::vector<AXElementPtr> makeChildren(const Element& parent,
                                           const std::vector<std::pair<std::string, std::string>>& refs,
                                           bool underText) {
        std::vector<AXElementPtr> out;
        out.reserve(refs.size());
        {
            // Released before topUp(), which locks the same mutex; a std::mutex must not be locked
            // twice by one thread.
            std::lock_guard lock(parent.app->mutex);
            for (const auto& [bus, path] : refs) {
                // Children that live in another process are left out, because an element's calls
                // go to its own application's name and connection. An empty bus name means the
                // same application.
                if (path == kNullPath || (!bus.empty() && bus != parent.app->bus)) continue;
                auto child = std::make_shared<Element>();
                child->app = parent.app;
                child->path = path;
                child->place = placeOfChild(parent, path);
                child->underTextContainer = underText;
                parent.app->waiting.push_back(child);
                out.push_back(std::move(child));
            }
        }
        topUp(*parent.app);
        return out;
    }

    // Lists children without queueing them for prefetching, so asking for the windows does not
    // start calls for everything in them.
    std::vector<AXElementPtr> children(const Element& e) {
        Message m = newCall(e.app->bus, e.path, kAccessible, "GetChildren");
        Call p = send(*e.app, m);
        Message reply = wait(*e.app, p);
        std::vector<AXElementPtr> out;
        for (const auto& [bus, path] : readRefs(reply.get())) {
            if (path == kNullPath || (!bus.empty() && bus != e.app->bus)) continue;
            auto child = std::make_shared<Element>();
            child->app = e.app;
            child->path = path;
            child->place = placeOfChild(e, path);
            out.push_back(std::move(child));
        }
        return out;
    }

    std::optional<Rect> extents(const Element& e) {
        Call p = sendExtents(e);
        return readExtents(wait(*e.app, p).get());
    }

    std::optional<Rect> characterExtents(const Element& e, long offset) {
        Message m = newCall(e.app->bus, e.path, kText, "GetCharacterExtents");
        dbus_int32_t at = static_cast<dbus_int32_t>(offset);
        dbus_uint32_t coords = kScreenCoords;
        dbus_message_append_args(m.get(), DBUS_TYPE_INT32, &at, DBUS_TYPE_UINT32, &coords, DBUS_TYPE_INVALID);
        Call p = send(*e.app, m);
        return readExtents(wait(*e.app, p).get());
    }

    // The characters inside the element's own rectangle, found by bisection over the character
    // boxes (lines run top to bottom).
    AXValue visibleRange(const Element& e) {
        std::optional<TextMap> map;
        {
            std::lock_guard lock(e.mutex);
            // Works on a copy, so the element is not locked during the many calls that follow.
            map = e.text;
        }
        if (!map) return AXError{};
        auto box = extents(e);
        if (!box || box->height <= 0) return AXError{};
        const long n = static_cast<long>(map->appLength());
        // First character whose box reaches below the top edge; first one starting at or below the
        // bottom edge.
        auto firstWhere = [&](long lo, auto pred) {
            // Looks for the first character in [lo, n) that meets the condition, and gives n if
            // none does or -1 on failure. If character 4 of 10 is the first, it probes 5 (yes), 2
            // (no), 4 (yes), 3 (no) and returns 4. Each probe is a round trip, so halving the
            // range matters for long texts.
            long hi = n;
            while (lo < hi && !e.app->dead) {
                long mid = lo + (hi - lo) / 2;
                auto c = characterExtents(e, mid);
                if (!c) return -1L;
                if (pred(*c))
                    hi = mid;
                else
                    lo = mid + 1;
            }
            return e.app->dead ? -1L : lo;
        };
        // With a box from 100 to 200, a line at 90 with height 10 ends exactly at 100 and is not
        // yet visible, while one starting at 200 already lies past the end. Both sides are used as
        // the application reported them, without conversion.
        long first = firstWhere(0, [&](const Rect& c) { return c.height > 0 && c.y + c.height > box->y; });
        if (first < 0) return AXError{};
        // Starting at first avoids probing the part above again and keeps the end from falling
        // before the start.
        long end =
            firstWhere(first, [&](const Rect& c) { return c.height > 0 && c.y >= box->y + box->height; });
        if (end < 0) return AXError{};
        long from16 = map->fromApp(first);
        long to16 = map->fromApp(end);
        return AXRange{from16, std::max(0L, to16 - from16)};
    }

    // A rectangle the application reported (root pixels) in the reader's top-left points.
    Rect points(const Rect& pixels) const { return toPoints_ ? toPoints_(pixels) : pixels; }
    // The same for a rectangle of an element, through its window where positions are relative to
    // it; nothing when that window's place is not known.
    std::optional<Rect> points(const Rect& reported, const Element& e) {
        if (!windowOrigin_) return points(reported);
        // The application element belongs to no window, so its rectangle cannot be placed.
        if (!e.place) return std::nullopt;
        const auto shift = shiftOf(*e.place, e.app);
        if (!shift) return std::nullopt;
        return points(reported.offsetBy(shift->x, shift->y));
    }

    // The children of the application are its top-level windows; deeper elements are in their
    // parent's window.
    std::shared_ptr<WindowPlace> placeOfChild(const Element& parent, const std::string& path) const {
        if (!windowOrigin_) return nullptr;
        // Sharing the parent's object means the window is located once for all elements below it,
        // whichever of them asks first.
        if (!parent.isApplication) return parent.place;
        auto place = std::make_shared<WindowPlace>();
        place->path = path;
        return place;
    }

    std::optional<Point> shiftOf(WindowPlace& place, const std::shared_ptr<AppRequest>& app) {
        // Held during the calls below, so a second thread asking about the same window waits for
        // the result instead of repeating the work.
        std::lock_guard lock(place.mutex);
        if (place.resolved) return place.shift;
        // A temporary element for the window itself, which is all that the two send functions
        // need.
        Element top;
        top.app = app;
        top.path = place.path;
        Call extentsCall = sendExtents(top);
        Call nameCall = sendName(top);
        const auto extents = readExtents(wait(*app, extentsCall).get());
        const auto name = readString(wait(*app, nameCall).get());
        if (app->dead) return std::nullopt;  // asked again next time
        place.resolved = true;
        if (!extents) return std::nullopt;
        // The shift is the real origin minus the reported one. A window on screen at (100, 80)
        // that reports itself at (0, 0) gives (100, 80), and an element reported at (10, 20) then
        // lies at (110, 100).
        if (const auto origin = windowOrigin_(app->pid, name ? *name : std::string(), *extents))
            place.shift = Point{origin->x - extents->x, origin->y - extents->y};
        return place.shift;
    }

    // May be empty; rectangles then pass through points() unchanged.
    const std::function<Rect(const Rect&)> toPoints_;
    // If empty, reported positions are taken as screen positions, and placeOfChild() creates no
    // WindowPlace at all.
    const AXWindowOrigin windowOrigin_;
    std::mutex mutex_;
    std::mutex io_;  // reading and dispatching the accessibility bus
    Connection session_;
    std::shared_ptr<DBusConnection> a11y_;
    std::map<std::string, std::shared_ptr<DBusConnection>> peers_;  // by bus name
};

}  // namespace

// Opens no connection yet; that happens on the first isTrusted() or application() call. Either
// function may be empty.
std::shared_ptr<AXTree> makeAtspiTree(std::function<Rect(const Rect&)> toPoints,
                                      AXWindowOrigin windowOrigin) {
    return std::make_shared<AtspiTree>(std::move(toPoints), std::move(windowOrigin));
}

}  // namespace zendrik
