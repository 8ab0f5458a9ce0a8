#include "platform/x11/x11_frame_source.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/damage.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <thread>

#include "platform/x11/display_rebuild.h"
#include "platform/x11/xcb_handles.h"

namespace zendrik::x11 {
namespace {

double nowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

class X11Stream final : public FrameStream {
  public:
    X11Stream(std::unique_ptr<Connection> c, ContentFilter filter, StreamConfiguration config,
              FrameSourcePort::Handlers handlers)
        : c_(std::move(c)),
          rebuilder_(*c_, false),
          filter_(std::move(filter)),
          config_(config),
          handlers_(std::move(handlers)) {}

    ~X11Stream() override { stop(); }

    // Set-up on the caller's thread, so that a failure is reported by startStream.
    std::string prepare() {
        if (!rebuilder_.error().empty()) return rebuilder_.error();
        xcb_connection_t* c = c_->get();
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_damage_id);
        if (!ext || !ext->present) return "the X server lacks the DAMAGE extension";
        damageEvent_ = ext->first_event + XCB_DAMAGE_NOTIFY;
        auto v = reply(xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
        if (!v) return "the X server's DAMAGE extension did not answer";
        uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(c, c_->root(), XCB_CW_EVENT_MASK, &mask);
        wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake_ < 0) return "cannot create an event descriptor";
        xcb_flush(c);
        thread_ = std::thread([this] { run(); });
        pthread_setname_np(thread_.native_handle(), "zendrik.watch");
        return {};
    }

    void stop() override {
        if (thread_.joinable()) {
            uint64_t one = 1;
            (void)!write(wake_, &one, sizeof one);
            thread_.join();
        }
        if (wake_ >= 0) {
            close(wake_);
            wake_ = -1;
        }
    }

  private:
    void refreshDamage() {
        xcb_connection_t* c = c_->get();
        std::map<xcb_window_t, xcb_damage_damage_t> keep;
        for (const TopLevel& t : rebuilder_.topLevels()) {
            if (!t.viewable || !t.inputOutput) continue;
            const auto& ex = filter_.excludedProcessIDs;
            if (std::find(ex.begin(), ex.end(), t.pid) != ex.end()) continue;  // our own drawing is no change
            auto it = damage_.find(t.window);
            if (it != damage_.end()) {
                keep.insert(*it);
                damage_.erase(it);
            } else {
                xcb_damage_damage_t d = xcb_generate_id(c);
                xcb_damage_create(c, d, t.window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
                keep.emplace(t.window, d);
            }
        }
        for (auto& [w, d] : damage_) xcb_damage_destroy(c, d);
        damage_ = std::move(keep);
        xcb_flush(c);
    }

    void run() {
        xcb_connection_t* c = c_->get();
        bool dirty = true, restack = true;
        double last = -1e9;
        Image frame;
        while (true) {
            // Events may already sit in XCB's queue (read while waiting for a reply), so the
            // queue is emptied before the socket is polled.
            while (xcb_generic_event_t* ev = xcb_poll_for_event(c)) {
                uint8_t type = ev->response_type & 0x7f;
                if (type == damageEvent_) {
                    auto* d = reinterpret_cast<xcb_damage_notify_event_t*>(ev);
                    xcb_damage_subtract(c, d->damage, XCB_NONE, XCB_NONE);
                    dirty = true;
                } else if (type == XCB_MAP_NOTIFY || type == XCB_UNMAP_NOTIFY ||
                           type == XCB_CONFIGURE_NOTIFY || type == XCB_CREATE_NOTIFY ||
                           type == XCB_DESTROY_NOTIFY || type == XCB_REPARENT_NOTIFY ||
                           type == XCB_CIRCULATE_NOTIFY || type == XCB_GRAVITY_NOTIFY) {
                    dirty = restack = true;
                }
                std::free(ev);
            }
            xcb_flush(c);
            if (!c_->ok()) {
                if (handlers_.onStopWithError)
                    handlers_.onStopWithError("the connection to the X display was lost");
                return;
            }
            if (restack) {
                refreshDamage();
                restack = false;
            }
            if (!dirty || nowSeconds() < last + config_.minimumFrameInterval) {
                double wait = dirty ? std::max(0.0, last + config_.minimumFrameInterval - nowSeconds()) : 1.0;
                pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {wake_, POLLIN, 0}};
                poll(fds, 2, static_cast<int>(std::ceil(wait * 1000)));
                if (fds[1].revents & POLLIN) return;
                continue;
            }
            pollfd stopCheck{wake_, POLLIN, 0};
            if (poll(&stopCheck, 1, 0) > 0) return;
            dirty = false;
            last = nowSeconds();
            Rect area = filter_.display.pixels;
            for (const auto& m : rebuilder_.monitors())
                if (m.displayID == filter_.display.displayID) area = m.pixels;
            std::string why = rebuilder_.captureInto(area, filter_.excludedProcessIDs, config_.width,
                                                     config_.height, frame);
            if (!why.empty()) continue;  // e.g. a window went away mid-way; the next damage retries
            xcb_flush(c);
            StreamFrame f{StreamFrame::Status::complete, frame.bytes.data(), frame.width, frame.height,
                          frame.stride};
            if (handlers_.onFrame) handlers_.onFrame(f);
        }
    }

    std::unique_ptr<Connection> c_;
    DisplayRebuilder rebuilder_;
    ContentFilter filter_;
    StreamConfiguration config_;
    FrameSourcePort::Handlers handlers_;
    uint8_t damageEvent_ = 0;
    int wake_ = -1;
    std::map<xcb_window_t, xcb_damage_damage_t> damage_;
    std::thread thread_;
};

}  // namespace

CaptureExpected<std::unique_ptr<FrameStream>> X11FrameSource::startStream(const ContentFilter& filter,
                                                                          const StreamConfiguration& config,
                                                                          Handlers handlers) {
    if (config.width <= 0 || config.height <= 0)
        return CaptureError{CaptureError::Kind::platform, "a stream needs a positive size"};
    auto stream = std::make_unique<X11Stream>(std::make_unique<Connection>(display_), filter, config,
                                              std::move(handlers));
    std::string why = stream->prepare();
    if (!why.empty()) return CaptureError{CaptureError::Kind::platform, why};
    return std::unique_ptr<FrameStream>(std::move(stream));
}

}  // namespace zendrik::x11
