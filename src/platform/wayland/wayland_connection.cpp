/*
 * Opens one Wayland connection, binds the globals it knows and keeps an up-to-date list of
 * outputs. The registry's events create and drop Output objects; the wl_output and xdg-output
 * listeners fill in their info piece by piece, and maybeComplete decides when a description is
 * whole enough for outputs() to report. The constructor makes its round trips before started_ is
 * set, and from then on changes reach the outputsChanged_ callback. All listeners run inside
 * roundtrip or the dispatch calls, on the caller's thread, so the list changes only while one of
 * these runs or at destruction.
 */
#include "platform/wayland/wayland_connection.h"

#include <poll.h>
#include <wayland-client.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "platform/wayland/layer_shell_protocol.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"
#include "xdg-output-unstable-v1-client-protocol.h"

namespace zendrik::wayland {

// Taken from the two widths rather than from wl_output's scale, which is an integer: a mode 2880
// wide shown 1920 logical pixels wide gives 1.5. The integer scale serves only until both widths
// are known, and the result is always above zero.
double OutputInfo::pixelScale() const {
    if (width > 0 && pixelWidth() > 0) return static_cast<double>(pixelWidth()) / width;
    return scale > 0 ? scale : 1;
}

// The odd transforms are the quarter turns, flipped or not, and these swap the sides: a 1920x1080
// mode with transform 1 is 1080 wide and 1920 high.
int OutputInfo::pixelWidth() const {
    return transform % 2 ? modeHeight : modeWidth;
}

int OutputInfo::pixelHeight() const {
    return transform % 2 ? modeWidth : modeHeight;
}

// The listeners hold a raw pointer to this object, so it must keep its address while its proxies
// live; outputs_ therefore stores unique_ptrs, and growing the vector moves only the pointers.
struct Connection::Output {
    Connection* owner = nullptr;
    wl_output* output = nullptr;
    zxdg_output_v1* xdg = nullptr;
    std::uint32_t version = 0;
    OutputInfo info;
    bool wlDone = false;
    bool xdgSized = false;

    ~Output() {
        if (xdg) zxdg_output_v1_destroy(xdg);
        if (output) {
            // The release request exists since wl_output version 3 and tells the compositor that
            // the object is gone; before that only the local proxy can be destroyed.
            if (version >= 3)
                wl_output_release(output);
            else
                wl_output_destroy(output);
        }
    }

    // Called at each done event. With xdg-output the first wl_output done usually finds xdgSized
    // still false, so the output stays incomplete until its logical size has arrived and another
    // done follows.
    void maybeComplete() {
        const bool was = info.complete;
        // Without xdg-output (never on wlroots) the logical size is the mode divided by the scale.
        if (wlDone && !owner->xdgOutputs_ && info.width == 0) {
            // A 3840x2160 mode at scale 2 becomes 1920x1080 logical pixels. The max keeps a zero
            // or negative scale out of the division.
            info.width = info.pixelWidth() / std::max(1, info.scale);
            info.height = info.pixelHeight() / std::max(1, info.scale);
        }
        info.complete = wlDone && (xdgSized || !xdg) && info.width > 0 && info.height > 0;
        // The earlier state counts too, so that an output which stops being complete is also
        // reported; one that has never been complete stays silent.
        if (info.complete || was) owner->changed();
    }
};

namespace {

void outputGeometry(void* data, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*,
                    const char*, int32_t transform) {
    static_cast<Connection::Output*>(data)->info.transform = transform;
}
void outputMode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t) {
    // A compositor may announce several modes; only the current one gives the size of a copy.
    if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
    auto* o = static_cast<Connection::Output*>(data);
    o->info.modeWidth = width;
    o->info.modeHeight = height;
}
// The events before this one each carry a single property; done marks the point where they form a
// consistent whole, so info is judged here and not in the single handlers.
void outputDone(void* data, wl_output*) {
    auto* o = static_cast<Connection::Output*>(data);
    o->wlDone = true;
    o->maybeComplete();
}
void outputScale(void* data, wl_output*, int32_t factor) {
    static_cast<Connection::Output*>(data)->info.scale = factor;
}
void outputName(void* data, wl_output*, const char* name) {
    static_cast<Connection::Output*>(data)->info.name = name ? name : "";
}
void outputDescription(void* data, wl_output*, const char* description) {
    static_cast<Connection::Output*>(data)->info.description = description ? description : "";
}
const wl_output_listener kOutputListener = {outputGeometry, outputMode, outputDone,
                                            outputScale,    outputName, outputDescription};

void xdgPosition(void* data, zxdg_output_v1*, int32_t x, int32_t y) {
    auto* o = static_cast<Connection::Output*>(data);
    o->info.x = x;
    o->info.y = y;
}
void xdgSize(void* data, zxdg_output_v1*, int32_t width, int32_t height) {
    auto* o = static_cast<Connection::Output*>(data);
    o->info.width = width;
    o->info.height = height;
    o->xdgSized = true;
}
void xdgDone(void* data, zxdg_output_v1*) {
    // Since version 3 the wl_output's done event ends a description; done here is deprecated.
    auto* o = static_cast<Connection::Output*>(data);
    if (o->wlDone) o->maybeComplete();
}
void xdgName(void* data, zxdg_output_v1*, const char* name) {
    auto* o = static_cast<Connection::Output*>(data);
    // Only a fallback for a wl_output below version 4, which sends no name of its own. Where both
    // arrive, outputName overwrites this one, whatever their order.
    if (o->info.name.empty() && name) o->info.name = name;
}
// Has to exist although it does nothing: libwayland aborts when an event arrives whose listener
// entry is null.
void xdgDescription(void*, zxdg_output_v1*, const char*) {}
const zxdg_output_v1_listener kXdgOutputListener = {xdgPosition, xdgSize, xdgDone, xdgName, xdgDescription};

const wl_registry_listener kRegistryListener = {
    [](void* data, wl_registry* r, uint32_t name, const char* interface, uint32_t version) {
        Connection::registryGlobal(data, r, name, interface, version);
    },
    [](void* data, wl_registry* r, uint32_t name) { Connection::registryRemove(data, r, name); }};

// Binds at the lower of the two versions: asking for more than the compositor offers is a protocol
// error that ends the connection, and taking more than the code was written for could bring events
// its listeners have no entry for.
template <class T>
T* bind(wl_registry* r, std::uint32_t name, const wl_interface* interface, std::uint32_t offered,
        std::uint32_t wanted) {
    return static_cast<T*>(wl_registry_bind(r, name, interface, std::min(offered, wanted)));
}

}  // namespace

Connection::Connection(const std::string& display) {
    // A null name leaves the choice to libwayland: WAYLAND_DISPLAY, or wayland-0 when that is
    // unset. The error text below follows the same order.
    display_ = wl_display_connect(display.empty() ? nullptr : display.c_str());
    if (!display_) {
        const char* name = display.empty() ? std::getenv("WAYLAND_DISPLAY") : display.c_str();
        error_ = std::string("cannot connect to the Wayland display ") +
                 (name && *name ? name : "wayland-0") + ": " + std::strerror(errno);
        return;
    }
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &kRegistryListener, this);
    // Globals, then the outputs' first descriptions, then the xdg-outputs made for them.
    for (int i = 0; i < 3; ++i) {
        if (!roundtrip()) {
            error_ = "the Wayland compositor closed the connection";
            return;
        }
    }
    // Set only after all three round trips, so the initial descriptions cause no change callbacks;
    // after a failure it stays false.
    started_ = true;
}

Connection::~Connection() {
    // Every proxy has to be destroyed before the disconnect frees the display, and the outputs
    // hold proxies of their own. The members are null where a global was not offered or the
    // connection failed.
    outputs_.clear();
    if (pointerManager_) zwlr_virtual_pointer_manager_v1_destroy(pointerManager_);
    if (screencopy_) zwlr_screencopy_manager_v1_destroy(screencopy_);
    if (layerShell_) zwlr_layer_shell_v1_destroy(layerShell_);
    if (xdgOutputs_) zxdg_output_manager_v1_destroy(xdgOutputs_);
    if (seat_) wl_seat_destroy(seat_);
    if (shm_) wl_shm_destroy(shm_);
    if (compositor_) wl_compositor_destroy(compositor_);
    if (registry_) wl_registry_destroy(registry_);
    if (display_) {
        // Destroying a proxy may only queue a request; the flush sends these before the socket
        // closes.
        wl_display_flush(display_);
        wl_display_disconnect(display_);
    }
}

// error_ records a failure during construction, wl_display_get_error one that came later, so this
// can turn false at any time in the connection's life.
bool Connection::ok() const {
    return display_ && error_.empty() && wl_display_get_error(display_) == 0;
}

int Connection::fd() const {
    return display_ ? wl_display_get_fd(display_) : -1;
}

// Runs once per announced global. Each singleton is bound at its first announcement and later ones
// are ignored, while every wl_output gets an Output of its own.
void Connection::registryGlobal(void* data, wl_registry* r, std::uint32_t name, const char* interface,
                                std::uint32_t version) {
    auto* self = static_cast<Connection*>(data);
    const std::string_view i = interface;
    if (i == wl_compositor_interface.name && !self->compositor_) {
        self->compositor_ = bind<wl_compositor>(r, name, &wl_compositor_interface, version, 4);
    } else if (i == wl_shm_interface.name && !self->shm_) {
        self->shm_ = bind<wl_shm>(r, name, &wl_shm_interface, version, 1);
    } else if (i == wl_seat_interface.name && !self->seat_) {
        self->seat_ = bind<wl_seat>(r, name, &wl_seat_interface, version, 1);
    } else if (i == zxdg_output_manager_v1_interface.name && !self->xdgOutputs_) {
        self->xdgOutputs_ =
            bind<zxdg_output_manager_v1>(r, name, &zxdg_output_manager_v1_interface, version, 3);
        // Globals come in no fixed order. Outputs announced before the manager get their
        // xdg-output here, later ones in addOutput.
        for (auto& o : self->outputs_) self->describe(*o);
    } else if (i == zwlr_layer_shell_v1_interface.name && !self->layerShell_) {
        self->layerShell_ = bind<zwlr_layer_shell_v1>(r, name, &zwlr_layer_shell_v1_interface, version, 4);
    } else if (i == zwlr_screencopy_manager_v1_interface.name && !self->screencopy_) {
        // Must stay the same minimum as in the bind below, since users of screencopy() go by this
        // number when they choose requests.
        self->screencopyVersion_ = std::min<std::uint32_t>(version, 3);
        self->screencopy_ =
            bind<zwlr_screencopy_manager_v1>(r, name, &zwlr_screencopy_manager_v1_interface, version, 3);
    } else if (i == zwlr_virtual_pointer_manager_v1_interface.name && !self->pointerManager_) {
        self->pointerManager_ = bind<zwlr_virtual_pointer_manager_v1>(
            r, name, &zwlr_virtual_pointer_manager_v1_interface, version, 2);
    } else if (i == wl_output_interface.name) {
        self->addOutput(name, version);
    }
}

// The event names only a number, which may belong to any global; just the outputs are looked up.
// Erasing destroys the Output and its proxies before the callback runs, so outputs() no longer
// lists it by then and wl_output pointers taken from output() are dangling.
void Connection::registryRemove(void* data, wl_registry*, std::uint32_t name) {
    auto* self = static_cast<Connection*>(data);
    const auto before = self->outputs_.size();
    std::erase_if(self->outputs_, [name](const auto& o) { return o->info.global == name; });
    if (self->outputs_.size() != before) self->changed();
}

void Connection::addOutput(std::uint32_t name, std::uint32_t version) {
    auto o = std::make_unique<Output>();
    o->owner = this;
    o->version = std::min<std::uint32_t>(version, 4);
    o->info.global = name;
    o->output = static_cast<wl_output*>(wl_registry_bind(registry_, name, &wl_output_interface, o->version));
    // No event is lost between bind and listener, because events are only delivered by a later
    // dispatch.
    wl_output_add_listener(o->output, &kOutputListener, o.get());
    describe(*o);
    outputs_.push_back(std::move(o));
}

void Connection::describe(Output& o) {
    // Makes the call harmless before the manager is known and when repeated, so there is at most
    // one xdg-output per output.
    if (!xdgOutputs_ || o.xdg) return;
    o.xdg = zxdg_output_manager_v1_get_xdg_output(xdgOutputs_, o.output);
    zxdg_output_v1_add_listener(o.xdg, &kXdgOutputListener, &o);
}

void Connection::changed() {
    if (started_ && outputsChanged_) outputsChanged_();
}

std::vector<OutputInfo> Connection::outputs() const {
    std::vector<OutputInfo> out;
    for (const auto& o : outputs_)
        if (o->info.complete) out.push_back(o->info);
    return out;
}

// Unlike outputs(), this also finds an output whose description is still incomplete. The
// connection keeps ownership of the result.
wl_output* Connection::output(std::uint32_t global) const {
    for (const auto& o : outputs_)
        if (o->info.global == global) return o->output;
    return nullptr;
}

bool Connection::roundtrip() {
    return display_ && wl_display_roundtrip(display_) >= 0;
}

bool Connection::flush() {
    if (!display_) return false;
    while (wl_display_flush(display_) < 0) {
        // EAGAIN means that the socket's buffer is full, not that the connection broke. The loop
        // waits up to a second for room each time and treats a wait without any as a failure.
        if (errno != EAGAIN) return false;
        pollfd p{wl_display_get_fd(display_), POLLOUT, 0};
        if (poll(&p, 1, 1000) <= 0) return false;
    }
    return true;
}

bool Connection::dispatchAvailable() {
    return dispatchFor(0);
}

// Returns true on a timeout and on a wake as well, so true does not mean that an event was
// handled. The wake descriptor is only watched; emptying it is left to the caller.
bool Connection::dispatchFor(int timeoutMs, int wakeFd) {
    if (!display_) return false;
    // prepare_read refuses while events are still queued, so these are handled first. Once it
    // succeeds, each path has to end in exactly one read_events or cancel_read, or other readers
    // of the display would block.
    while (wl_display_prepare_read(display_) != 0) {
        if (wl_display_dispatch_pending(display_) < 0) return false;
    }
    // Requests must leave before the wait, or the poll could wait for answers to something never
    // sent.
    if (!flush()) {
        wl_display_cancel_read(display_);
        return false;
    }
    pollfd p[2] = {{wl_display_get_fd(display_), POLLIN, 0}, {wakeFd, POLLIN, 0}};
    int r;
    do {
        r = poll(p, wakeFd >= 0 ? 2 : 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    // Readable data is taken before a hang-up is looked at, so the compositor's last events, a
    // protocol error among them, are still read.
    if (r > 0 && (p[0].revents & POLLIN)) {
        if (wl_display_read_events(display_) < 0) return false;
    } else {
        wl_display_cancel_read(display_);
        if (r > 0 && (p[0].revents & (POLLERR | POLLHUP))) return false;
    }
    // read_events only queues what it read; the listeners run here.
    return wl_display_dispatch_pending(display_) >= 0;
}

}  // namespace zendrik::wayland
