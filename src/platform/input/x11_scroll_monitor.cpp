#include "platform/input/x11_scroll_monitor.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include "base/log.h"
#include "platform/input/x11_connection.h"
#include "platform/x11/client_pid.h"

namespace zendrik::input {

namespace {

// Whether the pointer is over a window of this process: the windows under it from the root down
// (a window manager's frame, the client inside it), each owner asked through X-Resource. Windows
// that let input through (the overlays) are not under the pointer for the server.
bool pointerOverOwnWindow(xcb_connection_t* c, xcb_window_t root, std::int64_t ownPid) {
    xcb_window_t w = root;
    for (int depth = 0; depth < 3; ++depth) {
        Reply<xcb_query_pointer_reply_t> r(xcb_query_pointer_reply(c, xcb_query_pointer(c, w), nullptr));
        if (!r || r->child == XCB_WINDOW_NONE) return false;
        w = r->child;
        if (x11::localClientPid(c, w) == ownPid) return true;
    }
    return false;
}

}  // namespace

X11ScrollMonitor::~X11ScrollMonitor() {
    stop();
}

bool X11ScrollMonitor::start(std::function<void()> onScroll) {
    stop();
    auto conn = std::make_shared<Connection>();
    if (!conn->ok()) return false;
    xcb_connection_t* c = conn->get();
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_input_id);
    if (!ext || !ext->present) return false;
    Reply<xcb_input_xi_query_version_reply_t> version(
        xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 0), nullptr));
    if (!version || version->major_version < 2) return false;
    const std::uint8_t opcode = ext->major_opcode;

    struct {
        xcb_input_event_mask_t head;
        std::uint32_t bits;
    } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS};
    Reply<xcb_generic_error_t> err(
        xcb_request_check(c, xcb_input_xi_select_events_checked(c, rootWindow(c), 1, &mask.head)));
    if (err) {
        logLine("Zendrik: no scroll monitor (XInput error " + std::to_string(err->error_code) + ")");
        return false;
    }
    wakeFd_ = eventfd(0, EFD_CLOEXEC);
    if (wakeFd_ < 0) return false;
    const int wake = wakeFd_;
    const xcb_window_t root = rootWindow(c);
    const std::int64_t ownPid = getpid();
    thread_ = std::thread([conn, opcode, wake, root, ownPid, onScroll = std::move(onScroll)] {
        xcb_connection_t* cc = conn->get();
        pollfd fds[2] = {{xcb_get_file_descriptor(cc), POLLIN, 0}, {wake, POLLIN, 0}};
        for (;;) {
            while (xcb_generic_event_t* ev = xcb_poll_for_event(cc)) {
                Reply<xcb_generic_event_t> owned(ev);
                if ((ev->response_type & 0x7f) != XCB_GE_GENERIC) continue;
                auto* ge = reinterpret_cast<xcb_ge_generic_event_t*>(ev);
                if (ge->extension != opcode || ge->event_type != XCB_INPUT_RAW_BUTTON_PRESS) continue;
                auto* raw = reinterpret_cast<xcb_input_raw_button_press_event_t*>(ev);
                if (raw->detail < 4 || raw->detail > 7 || !onScroll) continue;
                // Scrolling our own windows (the results list) is not the user scrolling the screen.
                if (pointerOverOwnWindow(cc, root, ownPid)) continue;
                onScroll();
            }
            if (xcb_connection_has_error(cc)) return;
            if (poll(fds, 2, -1) < 0) continue;
            if (fds[1].revents & POLLIN) return;
        }
    });
    return true;
}

void X11ScrollMonitor::stop() {
    if (!thread_.joinable()) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = write(wakeFd_, &one, sizeof one);
    thread_.join();
    close(wakeFd_);
    wakeFd_ = -1;
}

}  // namespace zendrik::input
