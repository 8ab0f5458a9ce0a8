// Hot key to first highlight, measured from outside the application, and the application's memory
// over many searches.
//
// Starts the private test desktop (Xvfb with two 1920×1080 monitors, openbox, picom) with the dense
// scene: three 80×24 xterms full of text (light, dark, light) across both monitors, each showing a
// page that the benchmark can replace. Starts the built `zendrik` in it, lets it warm up, searches
// once by typing the query, then for each run:
//   - changes the scene (--change fresh: every terminal shows a new page; one: one terminal does;
//     none: nothing changes) and waits until the application is idle again;
//   - presses Ctrl+Alt+F through XTest, as a keyboard does, and polls the screen (the terminals'
//     areas of the root window, which the compositor draws, read through shared memory) until the
//     outline colour of a highlight shows: that is the run's time, from the key press to pixels on
//     screen, with the time its first pixels showed while fading in; the bar keeps the last query,
//     so the search needs no typing;
//   - presses Escape and waits until the bar and the highlights are gone.
// Each run also reports the CPU-seconds the application spent on it (/proc/PID/stat).
//
// With --cycles N it runs N open/search/close cycles instead and prints, before the first and after
// each (once the application has been idle for 3 s), the application's resident memory (its anonymous part
// and its peak during the cycle), threads and open descriptors; --hold S keeps the idle application running S
// seconds more for a look from outside.
//
//   bench_hotkey [--runs N] [--change fresh|one|none] [--cycles N] [--hold S] [--query WORD]
//                [--shot FILE.png]
//                [--selftest]   (first prints the application's own timing of one scan per display)
//                [--pause S]    (after each change, S seconds before the search: time to prepare it)
//                [--no-prepare] (the setting "Prepare searches in the background" off)
//                [--live]       (the band rescan instead: with the bar open, a terminal without a
//                                match shows a page with matches; the time from its new pixels on
//                                screen to the highlights on them)
//   taskset -c 2,4 bench_hotkey ...   (the whole desktop, X server included, on those cores)
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/zendrik_app.h"
#include "desktop/bench_helpers.h"
#include "desktop/xtest_keyboard.h"
#include "harness/test_desktop.h"
#include "platform/input/x11_connection.h"

using namespace std::chrono_literals;
using zendrik::testing::TestDesktop;
using zendrik::testing::waitUntil;
using zendrik::testing::WindowGeometry;

using namespace zendrik::bench;

namespace {

// Reads areas of the root window (what the compositor shows) through a shared-memory segment, so
// that polling the screen costs the X server a copy rather than a trip through the socket: the
// server is what the application waits for too.
class ScreenReader {
  public:
    explicit ScreenReader(xcb_connection_t* c) : c_(c) {}
    ~ScreenReader() {
        if (seg_) xcb_shm_detach(c_, seg_);
        if (data_) shmdt(data_);
    }
    ScreenReader(const ScreenReader&) = delete;
    ScreenReader& operator=(const ScreenReader&) = delete;

    // The area's pixels (B, G, R, X), or nullptr when it cannot be read.
    const std::uint8_t* read(const WindowGeometry& g) {
        using namespace zendrik::input;
        const std::size_t bytes = static_cast<std::size_t>(g.width) * g.height * 4;
        if (!reserve(bytes)) {
            // Without shared memory, through the socket.
            plain_.reset(xcb_get_image_reply(
                c_,
                xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, rootWindow(c_), static_cast<std::int16_t>(g.x),
                              static_cast<std::int16_t>(g.y), static_cast<std::uint16_t>(g.width),
                              static_cast<std::uint16_t>(g.height), ~0u),
                nullptr));
            return plain_ ? xcb_get_image_data(plain_.get()) : nullptr;
        }
        Reply<xcb_shm_get_image_reply_t> r(xcb_shm_get_image_reply(
            c_,
            xcb_shm_get_image(c_, rootWindow(c_), static_cast<std::int16_t>(g.x),
                              static_cast<std::int16_t>(g.y), static_cast<std::uint16_t>(g.width),
                              static_cast<std::uint16_t>(g.height), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, seg_, 0),
            nullptr));
        return r ? static_cast<const std::uint8_t*>(data_) : nullptr;
    }

  private:
    bool reserve(std::size_t bytes) {
        if (failed_) return false;
        if (bytes <= size_) return true;
        if (seg_) xcb_shm_detach(c_, seg_);
        if (data_) shmdt(data_);
        seg_ = 0;
        data_ = nullptr;
        size_ = 0;
        const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (id < 0) return !(failed_ = true);
        data_ = shmat(id, nullptr, 0);
        if (data_ == reinterpret_cast<void*>(-1)) {
            data_ = nullptr;
            shmctl(id, IPC_RMID, nullptr);
            return !(failed_ = true);
        }
        seg_ = xcb_generate_id(c_);
        xcb_generic_error_t* err =
            xcb_request_check(c_, xcb_shm_attach_checked(c_, seg_, static_cast<std::uint32_t>(id), 0));
        shmctl(id, IPC_RMID, nullptr);  // freed when both sides have detached
        if (err) {
            std::free(err);
            seg_ = 0;
            return !(failed_ = true);
        }
        size_ = bytes;
        return true;
    }

    xcb_connection_t* c_;
    xcb_shm_seg_t seg_ = 0;
    void* data_ = nullptr;
    std::size_t size_ = 0;
    bool failed_ = false;
    zendrik::input::Reply<xcb_get_image_reply_t> plain_;
};

// The highlights' pixels in the areas.
Lit litPixels(ScreenReader& screen, const std::vector<WindowGeometry>& areas) {
    Lit count;
    for (const WindowGeometry& g : areas) {
        const std::uint8_t* px = screen.read(g);
        if (!px) continue;
        const std::size_t n = static_cast<std::size_t>(g.width) * g.height;
        for (std::size_t i = 0; i < n; ++i) count.add(px + 4 * i);
    }
    return count;
}

int highlightPixels(ScreenReader& screen, const std::vector<WindowGeometry>& areas) {
    return litPixels(screen, areas).full;
}

// The monotonic clock in seconds, the one the application's debug lines carry with
// ZENDRIK_DEBUG=time.
double monotonic(Clock::time_point t) {
    return std::chrono::duration<double>(t.time_since_epoch()).count();
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 10, cycles = 0, hold = 0;
    std::string change = "fresh", query = "quokka", shot;
    bool selftest = false, prepare = true, live = false;
    double pause = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--cycles" && i + 1 < argc) {
            cycles = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--change" && i + 1 < argc) {
            change = argv[++i];
        } else if (a == "--selftest") {
            selftest = true;
        } else if (a == "--live") {
            live = true;
        } else if (a == "--no-prepare") {
            prepare = false;
        } else if (a == "--pause" && i + 1 < argc) {
            pause = std::max(0.0, std::atof(argv[++i]));
        } else if (a == "--shot" && i + 1 < argc) {
            shot = argv[++i];
        } else if (a == "--query" && i + 1 < argc) {
            query = argv[++i];
        } else if (a == "--hold" && i + 1 < argc) {
            hold = std::max(0, std::atoi(argv[++i]));
        } else {
            std::cerr
                << "usage: bench_hotkey [--runs N] [--change fresh|one|none] [--cycles N] [--query WORD]"
                   " [--hold SECONDS]\n";
            return 2;
        }
    }
    if (change != "fresh" && change != "one" && change != "none") {
        std::cerr << "bench_hotkey: --change is fresh, one or none\n";
        return 2;
    }

    TestDesktop desk;
    // Each terminal shows the page whose file name arrives on its FIFO.
    struct Terminal {
        std::string fifo;
        zendrik::testing::SampleWindow window;
        WindowGeometry area;
    };
    std::vector<Terminal> terminals(3);
    const struct {
        int x, y;
        const char* bg;
        const char* fg;
    } places[3] = {
        {60, 80, "white", "black"}, {1000, 560, "#1e1e1e", "#d0d0d0"}, {2200, 200, "white", "black"}};
    int pageNumber = 0;
    auto show = [&](int t) {
        const std::string name =
            desk.tempDir() + "/page-" + std::to_string(t) + "-" + std::to_string(pageNumber);
        std::ofstream(name) << page(pageNumber, t, query);
        std::ofstream(terminals[t].fifo) << name << "\n";
    };
    for (int t = 0; t < 3; ++t) {
        terminals[t].fifo = desk.tempDir() + "/fifo-" + std::to_string(t);
        mkfifo(terminals[t].fifo.c_str(), 0600);
        const std::string script = "exec 3<>\"$0\"; while read f <&3; do clear; cat \"$f\"; done";
        terminals[t].window = desk.startXterm({.command = {"/bin/sh", "-c", script, terminals[t].fifo},
                                               .x = places[t].x,
                                               .y = places[t].y,
                                               .title = "dense-" + std::to_string(t),
                                               .background = places[t].bg,
                                               .foreground = places[t].fg});
        terminals[t].area = desk.geometry(terminals[t].window.window);
        show(t);
    }
    std::vector<WindowGeometry> areas;
    for (const Terminal& t : terminals) areas.push_back(t.area);
    desk.run({"xdotool", "mousemove", "960", "540"});

    zendrik::testing::Zendrik app{desk};
    app.env.clear();
    // BENCH_APP_LOG=FILE: the application's debug lines (each scan's timings), stamped with the
    // monotonic clock, end up in FILE, and each run prints its own times in that clock.
    // BENCH_SETTINGS='{"liveUpdate": false}': settings written before the application starts.
    const char* appLog = std::getenv("BENCH_APP_LOG");
    if (appLog) app.env = {"ZENDRIK_DEBUG=time"};
    struct SaveLog {
        const char* path;
        zendrik::testing::Zendrik& app;
        ~SaveLog() {
            if (path) std::ofstream(path) << app.log();
        }
    } saveLog{appLog, app};
    if (selftest) {
        // The application's own view of one scan of every display.
        const std::string out = desk.tempDir() + "/selftest.txt";
        app.runTo({"--selftest"}, out, 120s);
        std::ifstream in(out);
        std::cout << in.rdbuf();
    }
    if (!prepare) app.writeSettings("{\"prepareSearches\": false}");
    if (const char* settings = std::getenv("BENCH_SETTINGS")) app.writeSettings(settings);
    const pid_t pid = app.start();
    zendrik::input::Connection conn(desk.display().c_str());
    Keyboard keyboard(conn.get());
    ScreenReader screen(conn.get());
    std::this_thread::sleep_for(1s);
    waitIdle(pid);
    if (cycles > 0)
        std::printf(
            "idle before the first search (engines warm): resident %.1f MB (anonymous %.1f, files %.1f), "
            "%ld threads, %ld descriptors\n\n",
            statusKb(pid, "VmRSS:") / 1024.0, statusKb(pid, "RssAnon:") / 1024.0,
            statusKb(pid, "RssFile:") / 1024.0, statusKb(pid, "Threads:"), descriptors(pid));
    std::fflush(stdout);

    // The first search is typed; later ones find the query in the bar.
    if (!app.openWithHotKey()) {
        std::cerr << "bench_hotkey: the hot key did not open the bar\n";
        return 1;
    }
    desk.run({"xdotool", "type", "--delay", "20", query});
    if (!waitUntil(30s, [&] { return highlightPixels(screen, areas) > 20; })) {
        std::cerr << "bench_hotkey: no highlight after typing \"" << query << "\"\n";
        return 1;
    }
    if (!shot.empty()) {
        std::this_thread::sleep_for(2s);
        desk.run({"import", "-window", "root", shot});
    }
    auto close = [&] {
        keyboard.key(kEscape, true);
        keyboard.key(kEscape, false);
        waitUntil(10s, [&] { return app.bar() == 0 && highlightPixels(screen, areas) == 0; });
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
        if (pause > 0) std::this_thread::sleep_for(std::chrono::duration<double>(pause));
        waitIdle(pid);
    };

    // One search: the time from the key press to the first highlight pixels at full colour, or -1;
    // `visible` gets the time of the first ones fading in.
    auto search = [&](double* cpu, double* visible) {
        const double cpu0 = processCpu(pid);
        // Warm pixels already on screen before the key press (none on this scene) do not count.
        const int warm = litPixels(screen, areas).fading;
        keyboard.key(kControl, true);
        keyboard.key(kAlt, true);
        const auto t0 = Clock::now();
        keyboard.key(kF, true);
        bool released = false;
        double seen = -1;
        if (visible) *visible = -1;
        while (since(t0) < 20) {
            if (!released && since(t0) > 0.08) {
                keyboard.key(kF, false);
                keyboard.key(kAlt, false);
                keyboard.key(kControl, false);
                released = true;
            }
            // The time before the screen is read: what it shows is at least this recent.
            const double now = since(t0);
            const Lit lit = litPixels(screen, areas);
            if (visible && *visible < 0 && lit.fading > warm + 20) *visible = now;
            if (lit.full > 20) {
                seen = now;
                if (visible && *visible < 0) *visible = now;
                break;
            }
        }
        if (appLog)
            std::printf(
                "  key press at %.6f (monotonic), first pixels fading in at %.6f, full colour at %.6f\n",
                monotonic(t0), monotonic(t0) + (visible ? *visible : -1), monotonic(t0) + seen);
        if (!released) {
            keyboard.key(kF, false);
            keyboard.key(kAlt, false);
            keyboard.key(kControl, false);
        }
        // Let the scan finish (its detailed pass) before the bar closes.
        std::this_thread::sleep_for(1500ms);
        waitIdle(pid, 10s);
        if (cpu) *cpu = processCpu(pid) - cpu0;
        close();
        return seen;
    };

    if (live) {
        // Pixels of one area, to see when the terminal has drawn its new page.
        auto picture = [&](const WindowGeometry& g) {
            using namespace zendrik::input;
            Reply<xcb_get_image_reply_t> img(xcb_get_image_reply(
                conn.get(),
                xcb_get_image(conn.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, rootWindow(conn.get()),
                              static_cast<std::int16_t>(g.x), static_cast<std::int16_t>(g.y),
                              static_cast<std::uint16_t>(g.width), static_cast<std::uint16_t>(g.height), ~0u),
                nullptr));
            if (!img) return std::string();
            return std::string(reinterpret_cast<const char*>(xcb_get_image_data(img.get())),
                               static_cast<std::size_t>(xcb_get_image_data_length(img.get())));
        };
        std::vector<double> times, fadings;
        for (int i = 0; i < runs; ++i) {
            const int t = i % 3;
            // The terminal shows a page without the query; the bar opens and its scan ends.
            ++pageNumber;
            {
                const std::string name = desk.tempDir() + "/plain-" + std::to_string(pageNumber);
                std::ofstream(name) << page(pageNumber, t, "wombat");
                std::ofstream(terminals[t].fifo) << name << "\n";
            }
            std::this_thread::sleep_for(500ms);
            waitIdle(pid);
            keyboard.key(kControl, true);
            keyboard.key(kAlt, true);
            keyboard.key(kF, true);
            std::this_thread::sleep_for(80ms);
            keyboard.key(kF, false);
            keyboard.key(kAlt, false);
            keyboard.key(kControl, false);
            waitUntil(10s, [&] { return app.bar() != 0; });
            std::this_thread::sleep_for(1500ms);
            waitIdle(pid, 10s);
            std::this_thread::sleep_for(1s);  // the live rescan's rate limit: 1 s after the last scan
            const std::string before = picture(terminals[t].area);
            const Lit stray = litPixels(screen, {terminals[t].area});
            ++pageNumber;
            show(t);
            const auto t0 = Clock::now();
            double drawn = -1, seen = -1, fading = -1;
            while (since(t0) < 20) {
                // A short pause between reads, so that polling takes no core from the application.
                std::this_thread::sleep_for(2ms);
                if (drawn < 0 && picture(terminals[t].area) != before) drawn = since(t0);
                if (drawn < 0) continue;
                const double now = since(t0);
                const Lit lit = litPixels(screen, {terminals[t].area});
                // A display that had no match before fades its new highlights in.
                if (fading < 0 && lit.fading > stray.fading + 20) fading = now;
                if (lit.full > stray.full + 20) {
                    seen = now;
                    if (fading < 0) fading = now;
                    break;
                }
            }
            times.push_back(seen - drawn);
            fadings.push_back(fading - drawn);
            if (appLog)
                std::printf("  page shown at %.6f (monotonic), drawn at %.6f, highlights at %.6f\n",
                            monotonic(t0), monotonic(t0) + drawn, monotonic(t0) + fading);
            std::printf(
                "run %d: terminal %d drawn after %.3f s, its highlights %.3f s after that (full colour %.3f "
                "s)\n",
                i + 1, t, drawn, fading - drawn, seen - drawn);
            std::fflush(stdout);
            std::this_thread::sleep_for(1500ms);
            waitIdle(pid, 10s);
            close();
        }
        std::printf(
            "band rescan, %d runs: change on screen to new highlight median %.3f s (%.3f-%.3f), at full "
            "colour "
            "%.3f s (%.3f-%.3f)\n",
            runs, median(fadings), *std::min_element(fadings.begin(), fadings.end()),
            *std::max_element(fadings.begin(), fadings.end()), median(times),
            *std::min_element(times.begin(), times.end()), *std::max_element(times.begin(), times.end()));
        return 0;
    }

    if (cycles > 0) {
        std::printf(
            "| cycle | first highlight s | resident MB | anonymous MB | cycle's peak MB | threads | "
            "descriptors "
            "|\n|---|---|---|---|---|---|---|\n");
        std::vector<long> rss;
        for (int i = 1; i <= cycles; ++i) {
            changeScene(i);
            // The peak column is this cycle's: the kernel's high-water mark starts again here.
            std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5\n";
            const double t = search(nullptr, nullptr);
            // Idle: the engines give back their scratch memory 2 s after the last recognition.
            std::this_thread::sleep_for(3s);
            waitIdle(pid);
            rss.push_back(statusKb(pid, "VmRSS:"));
            std::printf("| %d | %.3f | %.1f | %.1f | %.1f | %ld | %ld |\n", i, t, rss.back() / 1024.0,
                        statusKb(pid, "RssAnon:") / 1024.0, statusKb(pid, "VmHWM:") / 1024.0,
                        statusKb(pid, "Threads:"), descriptors(pid));
            std::fflush(stdout);
        }
        if (cycles > 10)
            std::printf("\nresident after cycle 10: %.1f MB, after cycle %d: %.1f MB, growth %.1f MB\n",
                        rss[9] / 1024.0, cycles, rss.back() / 1024.0, (rss.back() - rss[9]) / 1024.0);
        if (hold > 0) {
            // Time to look at the idle application from outside (gdb, /proc/PID/smaps).
            std::printf("holding for %d s: application pid %d\n", hold, static_cast<int>(pid));
            std::fflush(stdout);
            std::this_thread::sleep_for(std::chrono::seconds(hold));
        }
        return 0;
    }

    std::vector<double> times, visibles, cpus;
    for (int i = 0; i < runs; ++i) {
        changeScene(i);
        double cpu = 0, visible = -1;
        const double t = search(&cpu, &visible);
        times.push_back(t);
        visibles.push_back(visible);
        cpus.push_back(cpu);
        std::printf(
            "run %d: first highlight %.3f s (first pixels fading in %.3f s), application CPU %.2f s\n", i + 1,
            t, visible, cpu);
        std::fflush(stdout);
    }
    std::printf(
        "change %s, pause %.0f s, %d runs: first highlight median %.3f s (%.3f-%.3f), fading in from %.3f s "
        "(%.3f-%.3f), CPU per search median %.2f s\n",
        change.c_str(), pause, runs, median(times), *std::min_element(times.begin(), times.end()),
        *std::max_element(times.begin(), times.end()), median(visibles),
        *std::min_element(visibles.begin(), visibles.end()),
        *std::max_element(visibles.begin(), visibles.end()), median(cpus));
    std::printf("resident %.1f MB, %ld threads, %ld descriptors\n", statusKb(pid, "VmRSS:") / 1024.0,
                statusKb(pid, "Threads:"), descriptors(pid));
    return 0;
}
