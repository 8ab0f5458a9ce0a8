// Hot key to first highlight on headless sway, measured from outside the application, the
// counterpart of bench_hotkey on X11.
//
// Starts headless sway (two 1920×1080 outputs side by side, pixman) with the dense scene: three foot
// terminals full of text (light, dark, light; two tiled on the first output, one on the second;
// DejaVu Sans Mono 12), each showing a page the benchmark can replace. Starts the built `zendrik`
// in it, lets it warm up, searches once by typing the query, then for each run:
//   - changes the scene (--change fresh: every terminal shows a new page; one: one terminal does;
//     none: nothing) and waits until the application is idle again;
//   - presses Ctrl+Alt+F on a virtual keyboard the benchmark made once at the start (sway runs
//     `zendrik --activate`, which hands over to the running Zendrik), and releases it at once;
//   - meanwhile one thread per output, each on its own Wayland connection, copies the terminals'
//     area of its output (wlr-screencopy, copy_with_damage) as each frame that changed something
//     on the output is shown, and counts the highlights' pixels there with the frame's own time:
//     the first pixels fading in and the outline at full colour, from the key press to the frame
//     that showed them;
//   - presses Escape and waits until the bar and the highlights are gone.
// Each run also reports the CPU-seconds the application spent on it. With BENCH_APP_LOG=FILE the
// application runs with ZENDRIK_DEBUG=time, its log is saved there, and each run prints its
// times on the same monotonic clock.
//
//   bench_sway_hotkey [--runs N] [--change fresh|one|none] [--query WORD]
//                     [--frames]   (each run's frames: when shown, the pixels fading in, at full colour)
//   taskset -c 8-11 bench_sway_hotkey ...   (the whole desktop, sway included, on those cores)
#include <sys/stat.h>
#include <unistd.h>
#include <wayland-client.h>

#include <atomic>
#include <cstdio>
#include <deque>
#include <iostream>
#include <mutex>

#include "desktop/bench_helpers.h"
#include "desktop/wayland_keyboard.h"
#include "harness/sway_desktop.h"
#include "platform/wayland/output_copy.h"
#include "platform/wayland/shm_buffer.h"
#include "platform/wayland/wayland_connection.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"

using namespace zendrik::bench;
using zendrik::PixelRect;
using zendrik::testing::SwayDesktop;

namespace {

bool waitFor(std::chrono::milliseconds timeout, const auto& ok) {
    const auto end = Clock::now() + timeout;
    while (Clock::now() < end) {
        if (ok()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return ok();
}

double monotonic(Clock::time_point t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

PixelRect pixels(const zendrik::Rect& r) {
    return {static_cast<int>(r.minX()), static_cast<int>(r.minY()), static_cast<int>(r.width),
            static_cast<int>(r.height)};
}

PixelRect intersection(const PixelRect& a, const PixelRect& b) {
    const int x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    const int x1 = std::min(a.right(), b.right()), y1 = std::min(a.bottom(), b.bottom());
    return x1 > x0 && y1 > y0 ? PixelRect{x0, y0, x1 - x0, y1 - y0} : PixelRect{};
}

// The highlights' pixels on every output (whole-output copies, one output after the other).
class Screen {
  public:
    explicit Screen(const std::string& socket) : connection_(socket), copier_(connection_) {}
    bool ok() const { return connection_.ok(); }
    int highlightPixels() {
        Lit count;
        for (const auto& o : connection_.outputs()) {
            if (!copier_.copy(o.global, {}, image_).empty()) continue;
            for (int y = 0; y < image_.height; ++y) {
                const std::uint8_t* row = image_.row(y);
                for (int x = 0; x < image_.width; ++x) count.add(row + 4 * x);  // B, G, R, A
            }
        }
        return count.full;
    }

  private:
    zendrik::wayland::Connection connection_;
    zendrik::wayland::OutputCopier copier_;
    zendrik::Image image_;
};

// The highlights' pixels in some areas of one output, counted in each frame the compositor shows:
// copies of only the box around the areas, each taken as the frame is shown, on a connection of its
// own (used by one thread at a time). While one copy is counted, the next two are already asked for,
// so no frame passes uncopied however long the counting takes.
class OutputWatch {
  public:
    struct Sample {
        Clock::time_point shown;     // when the compositor showed the frame
        Clock::time_point received;  // when its copy arrived here
        Clock::duration unwatched;   // how long the output then went without a copy asked for
        Lit lit;
    };

    OutputWatch(const std::string& socket, const zendrik::wayland::OutputInfo& output)
        : connection_(socket), output_(output) {}
    ~OutputWatch() { stop(); }
    bool ok() const {
        return connection_.ok() && connection_.output(output_.global) && connection_.screencopy();
    }
    const zendrik::wayland::OutputInfo& output() const { return output_; }

    // The areas to count (layout coordinates) and, inside them, one to leave out (our bar).
    void setAreas(const std::vector<PixelRect>& areas, PixelRect excluded) {
        const PixelRect whole{output_.x, output_.y, output_.width, output_.height};
        areas_.clear();
        box_ = {};
        for (const PixelRect& a : areas) {
            const PixelRect r = intersection(a, whole);
            if (r.isEmpty()) continue;
            areas_.push_back(r);
            box_ = box_.isEmpty() ? r
                                  : PixelRect{std::min(box_.x, r.x), std::min(box_.y, r.y),
                                              std::max(box_.right(), r.right()) - std::min(box_.x, r.x),
                                              std::max(box_.bottom(), r.bottom()) - std::min(box_.y, r.y)};
        }
        excluded_ = excluded;
        for (auto& b : buffers_)
            if (b && (b->width() != box_.width || b->height() != box_.height)) b.reset();
    }
    bool empty() const { return areas_.empty(); }

    // The next frame, copied at once (whether anything changed or not).
    std::optional<Sample> now() {
        auto frame = request(false, 0);
        if (!frame || !wait(*frame, false)) return std::nullopt;
        Sample s{frame->shown, Clock::now(), {}, count(*frame)};
        return s;
    }

    // From now until stop(): a thread copies each frame in which something changed.
    void start() {
        stopping_ = false;
        {
            std::lock_guard lock(mutex_);
            samples_.clear();
            error_.clear();
        }
        thread_ = std::thread([this] {
            // Two copies always asked for: while one frame is counted, the next two are covered.
            std::deque<std::unique_ptr<Frame>> pending;
            int slot = 0;
            auto ask = [&] {
                auto f = request(true, slot);
                slot = (slot + 1) % kSlots;
                if (!f) return false;
                pending.push_back(std::move(f));
                return true;
            };
            bool going = ask() && ask();
            while (going && !stopping_) {
                if (!wait(*pending.front(), true)) break;
                auto done = std::move(pending.front());
                pending.pop_front();
                const auto received = Clock::now();
                going = ask();
                // The output went unwatched since the other copy's frame when that one is in too.
                const auto asked = Clock::now();
                const auto unwatched = pending.size() > 1 && pending.front()->ready
                                           ? asked - pending.front()->shown
                                           : Clock::duration::zero();
                const Lit lit = count(*done);
                std::lock_guard lock(mutex_);
                samples_.push_back({done->shown, received, unwatched, lit});
            }
            std::lock_guard lock(mutex_);
            if (!stopping_) error_ = lastError_;
        });
    }
    void stop() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
    }
    std::vector<Sample> samples() {
        std::lock_guard lock(mutex_);
        return samples_;
    }
    std::string error() {
        std::lock_guard lock(mutex_);
        return error_;
    }

  private:
    // One copy asked for, into buffers_[slot].
    struct Frame {
        zwlr_screencopy_frame_v1* frame = nullptr;
        int slot = 0;
        std::uint32_t format = 0;
        int width = 0, height = 0, stride = 0;
        bool haveShm = false, bufferDone = false, yInvert = false, ready = false, failed = false;
        Clock::time_point shown;
        ~Frame() {
            if (frame) zwlr_screencopy_frame_v1_destroy(frame);
        }
    };
    static constexpr zwlr_screencopy_frame_v1_listener kListener = {
        [](void* data, zwlr_screencopy_frame_v1*, uint32_t format, uint32_t width, uint32_t height,
           uint32_t stride) {
            auto* f = static_cast<Frame*>(data);
            f->format = format;
            f->width = static_cast<int>(width);
            f->height = static_cast<int>(height);
            f->stride = static_cast<int>(stride);
            f->haveShm = true;
        },
        [](void* data, zwlr_screencopy_frame_v1*, uint32_t flags) {
            static_cast<Frame*>(data)->yInvert = flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT;
        },
        [](void* data, zwlr_screencopy_frame_v1*, uint32_t secHi, uint32_t secLo, uint32_t nsec) {
            auto* f = static_cast<Frame*>(data);
            const auto sec = (static_cast<std::uint64_t>(secHi) << 32) | secLo;
            f->shown = Clock::time_point(std::chrono::duration_cast<Clock::duration>(
                std::chrono::seconds(sec) + std::chrono::nanoseconds(nsec)));
            // A compositor whose clock is not this one: the copy's arrival instead.
            const auto now = Clock::now();
            if (f->shown > now || now - f->shown > 1s) f->shown = now;
            f->ready = true;
        },
        [](void* data, zwlr_screencopy_frame_v1*) { static_cast<Frame*>(data)->failed = true; },
        [](void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t, uint32_t) {},
        [](void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {},
        [](void* data, zwlr_screencopy_frame_v1*) { static_cast<Frame*>(data)->bufferDone = true; },
    };

    // Dispatches until `done` or the frame failed; false (with lastError_) when it did not come.
    bool until(Frame& f, bool cancellable, const auto& done) {
        const auto end = Clock::now() + 10s;
        while (!done() && !f.failed) {
            if (cancellable && stopping_) return false;
            if (Clock::now() > end || !connection_.dispatchFor(20)) {
                lastError_ = "no copy of " + output_.name + " arrived";
                return false;
            }
        }
        if (f.failed) lastError_ = "the copy of " + output_.name + " failed";
        return !f.failed;
    }

    // Asks for a copy of the next frame (with damage: the next one that changed something).
    std::unique_ptr<Frame> request(bool withDamage, int slot) {
        if (box_.isEmpty()) {
            lastError_ = "nothing to watch on " + output_.name;
            return nullptr;
        }
        auto f = std::make_unique<Frame>();
        f->slot = slot;
        f->frame = zwlr_screencopy_manager_v1_capture_output_region(
            connection_.screencopy(), 0, connection_.output(output_.global), box_.x - output_.x,
            box_.y - output_.y, box_.width, box_.height);
        zwlr_screencopy_frame_v1_add_listener(f->frame, &kListener, f.get());
        auto& buffer = buffers_[slot];
        // The box's copies are alike: into a buffer that fitted the last one at once (the compositor
        // fails the copy should this one differ), else after the compositor said what it needs.
        if (!buffer) {
            const bool v3 = connection_.screencopyVersion() >= 3;
            if (!until(*f, withDamage, [&] { return f->haveShm && (!v3 || f->bufferDone); })) return nullptr;
            const bool known = f->format == WL_SHM_FORMAT_XRGB8888 || f->format == WL_SHM_FORMAT_ARGB8888 ||
                               f->format == WL_SHM_FORMAT_XBGR8888 || f->format == WL_SHM_FORMAT_ABGR8888;
            if (!known) {
                lastError_ = "unknown pixel format";
                return nullptr;
            }
            buffer = std::make_unique<zendrik::wayland::ShmBuffer>(connection_.shm(), f->width, f->height,
                                                                   f->stride, f->format);
            if (!buffer->ok()) {
                lastError_ = buffer->error();
                buffer.reset();
                return nullptr;
            }
        }
        if (withDamage && connection_.screencopyVersion() >= 2)
            zwlr_screencopy_frame_v1_copy_with_damage(f->frame, buffer->buffer());
        else
            zwlr_screencopy_frame_v1_copy(f->frame, buffer->buffer());
        connection_.flush();
        return f;
    }

    bool wait(Frame& f, bool cancellable) {
        return until(f, cancellable, [&] { return f.ready; });
    }

    Lit count(const Frame& f) const {
        const auto& buffer = buffers_[f.slot];
        const std::uint32_t format = buffer->format();
        const bool bgra = format == WL_SHM_FORMAT_XRGB8888 || format == WL_SHM_FORMAT_ARGB8888;
        Lit lit;
        for (const PixelRect& a : areas_) {
            for (int y = a.y; y < a.bottom(); ++y) {
                const int by = y - box_.y;
                const std::uint8_t* row =
                    buffer->data() +
                    static_cast<std::size_t>(f.yInvert ? buffer->height() - 1 - by : by) * buffer->stride();
                const bool inBar = y >= excluded_.y && y < excluded_.bottom();
                for (int x = a.x; x < a.right(); ++x) {
                    if (inBar && x >= excluded_.x && x < excluded_.right()) continue;
                    const std::uint8_t* p = row + 4 * (x - box_.x);
                    if (bgra) {
                        lit.add(p);
                    } else {
                        const std::uint8_t swapped[4] = {p[2], p[1], p[0], p[3]};
                        lit.add(swapped);
                    }
                }
            }
        }
        return lit;
    }

    zendrik::wayland::Connection connection_;
    zendrik::wayland::OutputInfo output_;
    static constexpr int kSlots = 3;
    std::unique_ptr<zendrik::wayland::ShmBuffer> buffers_[kSlots];
    std::vector<PixelRect> areas_;
    PixelRect box_, excluded_;
    std::thread thread_;
    std::atomic<bool> stopping_ = false;
    std::mutex mutex_;
    std::vector<Sample> samples_;
    std::string error_, lastError_;
};

}  // namespace

int main(int argc, char** argv) {
    int runs = 10;
    std::string change = "fresh", query = "quokka";
    bool frames = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--change" && i + 1 < argc) {
            change = argv[++i];
        } else if (a == "--query" && i + 1 < argc) {
            query = argv[++i];
        } else if (a == "--frames") {
            frames = true;
        } else {
            std::cerr << "usage: bench_sway_hotkey [--runs N] [--change fresh|one|none] [--query WORD] "
                         "[--frames]\n";
            return 2;
        }
    }
    if (change != "fresh" && change != "one" && change != "none") {
        std::cerr << "bench_sway_hotkey: --change is fresh, one or none\n";
        return 2;
    }
    const char* appLog = std::getenv("BENCH_APP_LOG");

    SwayDesktop sway(
        {.outputs = {{"HEADLESS-1", 0, 0, 1920, 1080, 1}, {"HEADLESS-2", 1920, 0, 1920, 1080, 1}}});
    const std::string socket = sway.runtimeDir() + "/" + sway.waylandDisplay();
    struct Terminal {
        std::string fifo;
    };
    std::vector<Terminal> terminals(3);
    const struct {
        int output;
        const char* bg;
        const char* fg;
    } places[3] = {{0, "ffffff", "000000"}, {0, "1e1e1e", "d0d0d0"}, {1, "ffffff", "000000"}};
    int pageNumber = 0;
    auto show = [&](int t) {
        const std::string name = "page-" + std::to_string(t) + "-" + std::to_string(pageNumber);
        const std::string path = sway.writeFile(name, page(pageNumber, t, query));
        std::ofstream(terminals[t].fifo) << path << "\n";
    };
    for (int t = 0; t < 3; ++t) {
        terminals[t].fifo = sway.tempDir() + "/fifo-" + std::to_string(t);
        mkfifo(terminals[t].fifo.c_str(), 0600);
        if (chown(terminals[t].fifo.c_str(), sway.uid(), static_cast<gid_t>(-1)) != 0) return 1;
        const std::string script = "exec 3<>\"$0\"; while read f <&3; do clear; cat \"$f\"; done";
        sway.startFoot({.command = {"/bin/sh", "-c", script, terminals[t].fifo},
                        .output = places[t].output,
                        .title = "dense-" + std::to_string(t),
                        .background = places[t].bg,
                        .foreground = places[t].fg});
        show(t);
    }
    sway.movePointer(960, 540);

    const std::string logInDesktop = sway.tempDir() + "/zendrik-debug.log";
    const pid_t pid = appLog ? sway.spawn({"/bin/sh", "-c", "ZENDRIK_DEBUG=time exec \"$0\" 2>\"$1\"",
                                           ZENDRIK_EXE, logInDesktop})
                             : sway.spawn({ZENDRIK_EXE});
    if (!waitFor(30s, [&] { return std::filesystem::exists(sway.runtimeDir() + "/zendrik/instance"); })) {
        std::cerr << "bench_sway_hotkey: zendrik did not start\n";
        return 1;
    }
    Screen screen(socket);
    if (!screen.ok()) return 1;
    WaylandKeyboard keyboard(socket);
    if (!keyboard.ok()) {
        std::cerr << "bench_sway_hotkey: " << keyboard.error() << "\n";
        return 1;
    }
    std::vector<std::unique_ptr<OutputWatch>> watches;
    {
        zendrik::wayland::Connection c(socket);
        for (const auto& o : c.outputs()) {
            watches.push_back(std::make_unique<OutputWatch>(socket, o));
            if (!watches.back()->ok()) {
                std::cerr << "bench_sway_hotkey: cannot copy " << o.name << "\n";
                return 1;
            }
        }
    }
    std::this_thread::sleep_for(1s);
    waitIdle(pid);

    // Ctrl+Alt+F as a keyboard sends it, released at once: the time of the press.
    auto hotKey = [&] {
        keyboard.modifiers(keyboard.control() | keyboard.alt());
        const auto t0 = Clock::now();
        keyboard.key(KEY_F, true);
        keyboard.key(KEY_F, false);
        keyboard.modifiers(0);
        return t0;
    };
    auto bar = [&]() -> std::optional<zendrik::sway::Window> {
        for (const auto& w : sway.windows())
            if (w.title == "Zendrik Search" && w.pid == pid && w.visible) return w;
        return std::nullopt;
    };
    // The first search is typed; later ones find the query in the bar.
    if (!waitFor(20s, [&] {
            hotKey();
            return waitFor(1s, [&] { return bar().has_value(); });
        })) {
        std::cerr << "bench_sway_hotkey: the hot key did not open the bar\n";
        return 1;
    }
    sway.type(query);
    if (!waitFor(30s, [&] { return screen.highlightPixels() > 20; })) {
        std::cerr << "bench_sway_hotkey: no highlight after typing \"" << query << "\"\n";
        return 1;
    }
    // Where our bar and its list show: not counted.
    PixelRect barArea;
    auto noteBar = [&] {
        const auto b = bar();
        if (!b) return;
        const PixelRect r = pixels(b->rect);
        barArea = barArea.isEmpty()
                      ? r
                      : PixelRect{std::min(barArea.x, r.x), std::min(barArea.y, r.y),
                                  std::max(barArea.right(), r.right()) - std::min(barArea.x, r.x),
                                  std::max(barArea.bottom(), r.bottom()) - std::min(barArea.y, r.y)};
    };
    std::this_thread::sleep_for(1s);
    noteBar();
    auto close = [&] {
        sway.key("Escape");
        waitFor(10s, [&] { return !bar() && screen.highlightPixels() == 0; });
    };
    close();

    auto changeScene = [&](int run) {
        ++pageNumber;
        if (change == "fresh") {
            for (int t = 0; t < 3; ++t) show(t);
        } else if (change == "one") {
            show(run % 3);
        }
        std::this_thread::sleep_for(300ms);
        waitIdle(pid);
    };

    std::vector<double> times, fadings, cpus, lags, gaps;
    int failures = 0;
    for (int i = 0; i < runs; ++i) {
        changeScene(i);
        const double cpu0 = processCpu(pid);
        // The terminals only (not our bar), less the scene's own warm pixels.
        std::vector<PixelRect> areas;
        for (const auto& w : sway.windows())
            if (w.pid != pid && w.visible) areas.push_back(pixels(w.content));
        std::vector<int> warm;
        for (auto& w : watches) {
            w->setAreas(areas, barArea);
            const auto s = w->empty() ? std::nullopt : w->now();
            warm.push_back(s ? s->lit.fading : 0);
        }
        for (auto& w : watches)
            if (!w->empty()) w->start();
        std::this_thread::sleep_for(50ms);  // the watches' first copies are pending
        const auto t0 = hotKey();
        std::optional<Clock::time_point> seen, fading;
        // With --frames, the frames of the fade's end as well.
        const auto enough = [&] { return seen && Clock::now() - *seen > (frames ? 300ms : 0ms); };
        while (!enough() && since(t0) < 20) {
            std::this_thread::sleep_for(2ms);
            for (std::size_t o = 0; o < watches.size(); ++o) {
                for (const auto& s : watches[o]->samples()) {
                    if (s.shown < t0) continue;
                    if (s.lit.fading > warm[o] + 20 && (!fading || s.shown < *fading)) fading = s.shown;
                    if (s.lit.full > 20 && (!seen || s.shown < *seen)) seen = s.shown;
                }
            }
        }
        for (auto& w : watches) w->stop();
        double gap = 0;
        for (std::size_t o = 0; o < watches.size(); ++o)
            for (const auto& s : watches[o]->samples()) {
                if (s.shown < t0) continue;
                lags.push_back(std::chrono::duration<double>(s.received - s.shown).count());
                // Up to the highlight's frame: how long each copy left the output unwatched.
                if (seen && s.shown <= *seen)
                    gap = std::max(gap, std::chrono::duration<double>(s.unwatched).count());
                if (frames)
                    std::printf("  frame on %s at %.3f s: %d pixels fading in, %d at full colour\n",
                                watches[o]->output().name.c_str(),
                                std::chrono::duration<double>(s.shown - t0).count(), s.lit.fading - warm[o],
                                s.lit.full);
            }
        for (auto& w : watches)
            if (const auto why = w->error(); !why.empty()) std::cerr << "bench_sway_hotkey: " << why << "\n";
        if (seen && !fading) fading = seen;
        const double seenAt = seen ? std::chrono::duration<double>(*seen - t0).count() : -1;
        const double fadingAt = fading ? std::chrono::duration<double>(*fading - t0).count() : -1;
        std::this_thread::sleep_for(1500ms);
        waitIdle(pid, 10s);
        const double cpu = processCpu(pid) - cpu0;
        noteBar();
        close();
        if (seen) {
            times.push_back(seenAt);
            fadings.push_back(fadingAt);
        } else {
            ++failures;
        }
        cpus.push_back(cpu);
        gaps.push_back(gap);
        std::printf(
            "run %d: first pixels fading in %.3f s, full colour %.3f s, application CPU %.2f s (output "
            "unwatched at most %.1f ms before)\n",
            i + 1, fadingAt, seenAt, cpu, 1000 * gap);
        if (appLog)
            std::printf(
                "  key press at %.6f (monotonic), first pixels fading in at %.6f, full colour at %.6f\n",
                monotonic(t0), monotonic(t0) + fadingAt, monotonic(t0) + seenAt);
        std::fflush(stdout);
    }
    if (appLog) {
        std::error_code ec;
        std::filesystem::copy_file(logInDesktop, appLog, std::filesystem::copy_options::overwrite_existing,
                                   ec);
        if (ec) std::cerr << "bench_sway_hotkey: cannot save the application's log: " << ec.message() << "\n";
    }
    if (times.empty()) {
        std::cerr << "bench_sway_hotkey: no run showed a highlight\n";
        return 1;
    }
    std::printf(
        "change %s, %d runs: first pixels fading in median %.3f s (%.3f-%.3f), full colour median %.3f s "
        "(%.3f-%.3f), CPU per search median %.2f s; frames copied %.1f ms after they were shown (median), "
        "an output unwatched at most %.1f ms before the highlight (median of the runs)%s\n",
        change.c_str(), runs, median(fadings), *std::min_element(fadings.begin(), fadings.end()),
        *std::max_element(fadings.begin(), fadings.end()), median(times),
        *std::min_element(times.begin(), times.end()), *std::max_element(times.begin(), times.end()),
        median(cpus), 1000 * median(lags), 1000 * median(gaps), failures ? "; SOME RUNS FAILED" : "");
    return failures ? 1 : 0;
}
