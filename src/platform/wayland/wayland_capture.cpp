/*
 * Takes screen copies of an output with this process's own windows and overlay removed, as single
 * images or as a stream of change frames. Both ways go through copyWithoutUs(), which pairs the
 * copy with the overlay picture that was on screen and repairs the covered pixels from the
 * ledger's memory. Single images come from a prepared copy where there is one, else from a shared
 * lane behind a mutex. A stream has its own connection and thread, waits there for damage and
 * passes reduced frames to its handlers.
 */
#include "platform/wayland/wayland_capture.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <set>
#include <thread>

#include "platform/wayland/output_copy.h"
#include "platform/wayland/overlay_ledger.h"
#include "platform/wayland/prepared_copy.h"
#include "platform/wayland/sway_desktop.h"
#include "platform/wayland/wayland_connection.h"

namespace zendrik::wayland {
namespace {

// The result points into `outputs`, so the caller must keep that vector alive while using it.
const OutputInfo* outputWithID(const std::vector<OutputInfo>& outputs, std::uint32_t id) {
    for (const OutputInfo& o : outputs)
        if (displayIDOf(o.name) == id) return &o;
    return nullptr;
}

// Rounds outwards, so that partly covered pixels count as covered, then clips to the output. On an
// output at x = 1920 with scale 1.5, a span from 1921 to 2022 becomes pixels 1 to 153. A rectangle
// wholly on another output comes out empty.
PixelRect toPixels(const Rect& layout, const OutputInfo& o) {
    const double s = o.pixelScale();
    const int x0 = static_cast<int>(std::floor((layout.minX() - o.x) * s));
    const int y0 = static_cast<int>(std::floor((layout.minY() - o.y) * s));
    const int x1 = static_cast<int>(std::ceil((layout.maxX() - o.x) * s));
    const int y1 = static_cast<int>(std::ceil((layout.maxY() - o.y) * s));
    return PixelRect{x0, y0, x1 - x0, y1 - y0}.intersected({0, 0, o.pixelWidth(), o.pixelHeight()});
}

// A screen copy of the output with our own drawing taken out; an error text on failure.
std::string copyWithoutUs(OutputCopier& copier, const OutputInfo& o, const SwayDesktop& desktop,
                          const OutputCopier::Options& options, bool pauseOverlay, Image& image,
                          std::vector<PixelRect>* damage, std::uint64_t* commitsBefore = nullptr) {
    // There are two ways to know which overlay picture the copy shows. With pauseOverlay the
    // ledger is told of the capture's beginning and end and names the picture; without it, the
    // commit count is compared before and after, and a copy during which it changed is given up.
    OverlayLedger& ledger = OverlayLedger::shared();
    const OutputWindows windows = windowsOnOutput(desktop, o.name);
    OverlayPicturePtr picture;
    if (pauseOverlay) {
        picture = ledger.beginCapture(o.name);
    } else if (commitsBefore) {
        *commitsBefore = ledger.commits(o.name);
    }
    std::string why = copier.copy(o.global, options, image, damage);
    // Comes before the error check, so that a failed copy also ends the capture it began.
    if (pauseOverlay) ledger.endCapture(o.name);
    if (!why.empty()) return why;
    // WaylandStream::run() compares the two texts returned below word for word; change them in
    // both places.
    if (!pauseOverlay) {
        // The picture committed before the copy began, unless another commit came meanwhile.
        if (commitsBefore && ledger.commits(o.name) != *commitsBefore) return "our overlay changed";
        // The bar's blinking cursor: nothing we could see changed.
        if (damage && damageOnlyWithin(*damage, windows.own)) return "only our windows changed";
        picture = ledger.current(o.name);
    }
    // Own windows are undone in both modes, but filling them from memory is left to callers that
    // ask for damage, which here is the stream.
    ledger.withMemory(o.name, [&](PixelMemory& memory) {
        undoOverlay(image, picture.get(), windows.own, &memory);
        // The change frames see through our windows to what lay there: a list that opens under
        // the bar is no change of the screen (and no text is read from these frames).
        if (damage) fillFromMemory(image, memory, windows.own);
    });
    image.knowsWindows = true;
    for (const PixelRect& r : windows.others)
        if (!r.isEmpty()) image.windows.push_back(r);
    return {};
}

}  // namespace

// Sorts the visible windows by process ID into ours and others, in pixels of this output. A window
// that spans two outputs is listed for each, clipped to it; an unknown output name gives two empty
// lists.
OutputWindows windowsOnOutput(const SwayDesktop& desktop, const std::string& output) {
    OutputWindows out;
    const auto layout = desktop.layout();
    const OutputInfo* o = layout->byName(output);
    if (!o) return out;
    const std::int64_t own = getpid();
    for (const sway::Window& w : desktop.windows()) {
        if (!w.visible) continue;
        const PixelRect r = toPixels(w.rect, *o);
        if (r.isEmpty()) continue;
        (w.pid == own ? out.own : out.others).push_back(r);
    }
    return out;
}

// ---- Capture

// A connection of our own for screen copies, made at the first copy (and again after it broke).
struct WaylandCapture::CopyLane {
    // The order of these members matters: the copier is made from the connection, and being
    // declared after it, it is destroyed first.
    std::unique_ptr<Connection> connection;
    std::unique_ptr<OutputCopier> copier;

    // A copy of the display with our drawing taken out; null with the reason in `why`.
    std::shared_ptr<Image> copy(const SwayDesktop& desktop, std::uint32_t displayID, std::string& why) {
        if (!connection || !connection->ok()) {
            // The old copier goes before the connection it was made from is replaced.
            copier.reset();
            connection = std::make_unique<Connection>();
            if (!connection->ok()) {
                why = connection->error();
                // Without a connection the next copy tries again from the start.
                connection.reset();
                return {};
            }
            copier = std::make_unique<OutputCopier>(*connection);
        }
        connection->dispatchAvailable();  // outputs that came or went
        // Kept in a local, because `o` points into it until the copy is done.
        const auto outputs = connection->outputs();
        const OutputInfo* o = outputWithID(outputs, displayID);
        if (!o) {
            why = "the display is gone";
            return {};
        }
        auto image = std::make_shared<Image>();
        why = copyWithoutUs(*copier, *o, desktop, {}, true, *image, nullptr);
        if (!why.empty()) return {};
        return image;
    }
};

WaylandCapture::WaylandCapture(const SwayDesktop& desktop)
    : desktop_(desktop), lane_(std::make_unique<CopyLane>()) {}

WaylandCapture::~WaylandCapture() = default;

CaptureExpected<ShareableContentPtr> WaylandCapture::shareableContent() {
    auto content = std::make_shared<ShareableContent>();
    const auto layout = desktop_.layout();
    // The display's origin is in layout coordinates while its size is in pixels: an output at x =
    // 1920 with 2560 by 1440 pixels is listed as (1920, 0, 2560, 1440), whatever its scale.
    for (const OutputInfo& o : layout->outputs)
        content->displays.push_back({displayIDOf(o.name), Rect(o.x, o.y, o.pixelWidth(), o.pixelHeight())});
    std::set<std::int64_t> pids;
    for (const sway::Window& w : desktop_.windows()) {
        if (!w.visible) continue;
        content->windows.push_back({static_cast<std::uint32_t>(w.id), w.pid, w.rect});
        // The set's insert succeeds once per pid, so a process with several windows is listed as
        // one application. Windows with an unknown pid (-1) are listed without an application.
        if (w.pid > 0 && pids.insert(w.pid).second) content->applications.push_back({w.pid});
    }
    return ShareableContentPtr(std::move(content));
}

// Makes one PreparedCopy per display on first use and keeps it; each further call just requests a
// new copy from it. captureImage() collects the result.
void WaylandCapture::prepareCaptures(const std::vector<std::uint32_t>& displayIDs) {
    std::lock_guard guard(lanesMutex_);
    for (std::uint32_t id : displayIDs) {
        auto& prepared = prepared_[id];
        if (!prepared) {
            // Each on its own connection, used only on the copy's thread.
            auto lane = std::make_shared<CopyLane>();
            // The function shares ownership of the lane, which therefore lives as long as the
            // function does. It also uses `this`, so a prepared copy must not outlive this object.
            prepared = std::make_unique<PreparedCopy>(
                [lane, this, id] {
                    // The reason for a failure is dropped here; captureImage() then makes its own
                    // copy and reports what goes wrong with that.
                    std::string why;
                    return lane->copy(desktop_, id, why);
                },
                kPreparedLife);
        }
        prepared->request();
    }
}

// Prefers the prepared copy and falls back to a fresh one on the shared lane. lanesMutex_ covers
// just the map lookup, while mutex_ is held through the whole copy, since a lane serves one caller
// at a time.
CaptureExpected<ImagePtr> WaylandCapture::captureImage(const ContentFilter& filter,
                                                       const CaptureConfiguration& config) {
    PreparedCopy* prepared = nullptr;
    {
        std::lock_guard guard(lanesMutex_);
        if (auto it = prepared_.find(filter.display.displayID); it != prepared_.end())
            prepared = it->second.get();
    }
    // Called without lanesMutex_, so that taking one display's image doesn't hold up
    // prepareCaptures() for the others.
    std::shared_ptr<Image> image = prepared ? prepared->take() : nullptr;
    if (!image) {
        std::string why;
        {
            std::lock_guard guard(mutex_);
            image = lane_->copy(desktop_, filter.display.displayID, why);
        }
        if (!image) return CaptureError{CaptureError::Kind::platform, why};
    }
    resampleTo(*image, config.width, config.height);
    return ImagePtr(std::move(image));
}

std::int64_t WaylandCapture::ownProcessID() const {
    return getpid();
}

// ---- Change frames

namespace {

// A stream of one display's changes, run by a thread that begins in prepare() and ends in stop().
// Handlers are called on that thread, so they must not call stop() or destroy the stream: the
// thread would be joining itself.
class WaylandStream final : public FrameStream {
  public:
    WaylandStream(const SwayDesktop& desktop, ContentFilter filter, StreamConfiguration config,
                  FrameSourcePort::Handlers handlers)
        : desktop_(desktop), filter_(std::move(filter)), config_(config), handlers_(std::move(handlers)) {}
    ~WaylandStream() override { stop(); }

    // Checks what can fail before the thread exists, so these errors reach the caller as a text
    // and not through onStopWithError. Once the thread runs, the connection is used on it alone.
    std::string prepare() {
        connection_ = std::make_unique<Connection>();
        if (!connection_->ok()) return connection_->error();
        if (!connection_->screencopy()) return "the compositor offers no screen copies";
        if (!outputWithID(connection_->outputs(), filter_.display.displayID)) return "the display is gone";
        wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake_ < 0) return "cannot create an event descriptor";
        thread_ = std::thread([this] { run(); });
        pthread_setname_np(thread_.native_handle(), "zendrik.watch");
        return {};
    }

    // The order counts: the flag is set first, then the descriptor wakes the thread from its wait,
    // and it is closed only after the join, when nothing polls it any more. A second call finds no
    // thread and no descriptor and does nothing.
    void stop() override {
        stopped_ = true;
        if (thread_.joinable()) {
            std::uint64_t one = 1;
            (void)!write(wake_, &one, sizeof one);
            thread_.join();
        }
        if (wake_ >= 0) {
            close(wake_);
            wake_ = -1;
        }
    }

  private:
    void run() {
        OutputCopier copier(*connection_);
        Image full;
        bool first = true;
        // An hour back, so that the first frame is due at once for any interval up to that.
        auto last = std::chrono::steady_clock::now() - std::chrono::hours(1);
        const auto interval = std::chrono::duration<double>(config_.minimumFrameInterval);
        while (!stopped_) {
            const auto due = last + interval;
            if (std::chrono::steady_clock::now() < due) {
                const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
                    due - std::chrono::steady_clock::now());
                pollfd p{wake_, POLLIN, 0};
                // The cast to milliseconds cuts off the fraction, so one is added: with 16.7 ms
                // left it waits 17 ms rather than 16 and then spinning. A wake-up by stop() ends
                // the wait early, and the loop condition sees the flag.
                poll(&p, 1, static_cast<int>(wait.count()) + 1);
                continue;
            }
            connection_->dispatchAvailable();
            const auto outputs = connection_->outputs();
            const OutputInfo* o = outputWithID(outputs, filter_.display.displayID);
            if (!o) {
                if (handlers_.onStopWithError) handlers_.onStopWithError("the display is gone");
                return;
            }
            OutputCopier::Options options;
            options.withDamage = !first;  // the first frame at once, later ones when something changed
            // A day, 86,400,000 ms, still fits an int. A still screen may send no damage for long,
            // and stop() ends the wait through wakeFd.
            options.timeoutMs = 24 * 3600 * 1000;
            options.wakeFd = wake_;
            options.cancelled = [this] { return stopped_.load(); };
            std::uint64_t commits = 0;
            std::vector<PixelRect> damage;
            const std::string why =
                copyWithoutUs(copier, *o, desktop_, options, false, full, &damage, &commits);
            // Set after every attempt, also one whose frame is dropped, so that retries keep to
            // the minimum interval too.
            last = std::chrono::steady_clock::now();
            if (stopped_ || why == "cancelled") return;
            // The frame follows our own commit, or shows nothing but our windows' changes.
            if (why == "our overlay changed" || why == "only our windows changed") continue;
            if (!why.empty()) {
                // Only a broken connection ends the stream on a failed copy; other errors are
                // tried again after the interval.
                if (!connection_->ok()) {
                    if (handlers_.onStopWithError) handlers_.onStopWithError(why);
                    return;
                }
                continue;
            }
            // Set only once a copy got through, so until then each attempt asks for a copy at once
            // instead of waiting for damage.
            first = false;
            const Image small = boxDownscale(full, config_.width, config_.height);
            // The frame points into `small`, which is gone after this round; a handler must copy
            // the pixels it wants to keep.
            StreamFrame f{StreamFrame::Status::complete, small.bytes.data(), small.width, small.height,
                          small.stride};
            if (handlers_.onFrame) handlers_.onFrame(f);
        }
    }

    // Held by reference and read on the thread, so the desktop must outlive the stream.
    const SwayDesktop& desktop_;
    ContentFilter filter_;
    StreamConfiguration config_;
    FrameSourcePort::Handlers handlers_;
    std::unique_ptr<Connection> connection_;
    // Atomic because stop() sets it on the caller's thread while run() reads it on its own.
    std::atomic<bool> stopped_{false};
    int wake_ = -1;
    std::thread thread_;
};

}  // namespace

// The thread starts inside prepare(), so handlers may be called before this function has returned
// the stream. When prepare() fails, the stream is destroyed here and its destructor cleans up.
CaptureExpected<std::unique_ptr<FrameStream>> WaylandFrameSource::startStream(
    const ContentFilter& filter, const StreamConfiguration& config, Handlers handlers) {
    if (config.width <= 0 || config.height <= 0)
        return CaptureError{CaptureError::Kind::platform, "a stream needs a positive size"};
    auto stream = std::make_unique<WaylandStream>(desktop_, filter, config, std::move(handlers));
    const std::string why = stream->prepare();
    if (!why.empty()) return CaptureError{CaptureError::Kind::platform, why};
    return std::unique_ptr<FrameStream>(std::move(stream));
}

}  // namespace zendrik::wayland
