// Hot key to first highlight on headless sway, measured from outside the application, the
// counterpart of bench_hotkey on X11.
//
// Starts headless sway (two 1920×1080 outputs side by side, pixman) with the dense scene: three foot
// terminals full of text (light, dark, light; two tiled on the first output, one on the second;
// DejaVu Sans Mono 12), each showing a page the benchmark can replace. Starts the built `zendrik`
// in it, lets it warm up, searches once by typing the query, then for each run:
//   - changes the scene (--change fresh: every terminal shows a new page; one: one terminal does;
//     none: nothing) and waits until the application is idle again;
//   - presses Ctrl+Alt+F through a virtual keyboard (wtype; sway runs `zendrik --activate`, which
//     hands over to the running Zendrik) and copies both outputs (wlr-screencopy, as grim does)
//     until the outline colour of a highlight shows: that is the run's time, from starting the key
//     press to pixels on screen;
//   - presses Escape and waits until the bar and the highlights are gone.
// Each run also reports the CPU-seconds the application spent on it.
//
//   bench_sway_hotkey [--runs N] [--change fresh|one|none] [--query WORD]
//   taskset -c 2-5 bench_sway_hotkey ...   (the whole desktop, sway included, on those cores)
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "desktop/bench_helpers.h"
#include "harness/sway_desktop.h"
#include "platform/wayland/output_copy.h"
#include "platform/wayland/wayland_connection.h"

using namespace zendrik::bench;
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

// The highlights' pixels on every output.
class Screen {
  public:
    explicit Screen(const std::string& socket) : connection_(socket), copier_(connection_) {}
    bool ok() const { return connection_.ok(); }
    // Inside `areas` (layout coordinates, the outputs at scale 1) when given, else everywhere.
    Lit lit(const std::vector<zendrik::Rect>& areas = {}) {
        Lit count;
        for (const auto& o : connection_.outputs()) {
            if (!copier_.copy(o.global, {}, image_).empty()) continue;
            std::vector<zendrik::Rect> parts;
            const zendrik::Rect whole(o.x, o.y, image_.width, image_.height);
            if (areas.empty()) parts.push_back(whole);
            for (const zendrik::Rect& r : areas) parts.push_back(r.intersection(whole));
            for (const zendrik::Rect& r : parts) {
                if (r.isEmpty()) continue;
                const int x0 = static_cast<int>(r.minX()) - o.x, x1 = static_cast<int>(r.maxX()) - o.x;
                for (int y = static_cast<int>(r.minY()) - o.y; y < static_cast<int>(r.maxY()) - o.y; ++y) {
                    const std::uint8_t* row = image_.row(y);
                    for (int x = x0; x < x1; ++x) count.add(row + 4 * x);  // B, G, R, A
                }
            }
        }
        return count;
    }
    int highlightPixels() { return lit().full; }

  private:
    zendrik::wayland::Connection connection_;
    zendrik::wayland::OutputCopier copier_;
    zendrik::Image image_;
};

}  // namespace

int main(int argc, char** argv) {
    int runs = 10;
    std::string change = "fresh", query = "quokka";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--change" && i + 1 < argc) {
            change = argv[++i];
        } else if (a == "--query" && i + 1 < argc) {
            query = argv[++i];
        } else {
            std::cerr << "usage: bench_sway_hotkey [--runs N] [--change fresh|one|none] [--query WORD]\n";
            return 2;
        }
    }
    if (change != "fresh" && change != "one" && change != "none") {
        std::cerr << "bench_sway_hotkey: --change is fresh, one or none\n";
        return 2;
    }

    SwayDesktop sway(
        {.outputs = {{"HEADLESS-1", 0, 0, 1920, 1080, 1}, {"HEADLESS-2", 1920, 0, 1920, 1080, 1}}});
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

    const pid_t pid = sway.spawn({ZENDRIK_EXE});
    if (!waitFor(30s, [&] { return std::filesystem::exists(sway.runtimeDir() + "/zendrik/instance"); })) {
        std::cerr << "bench_sway_hotkey: zendrik did not start\n";
        return 1;
    }
    Screen screen(sway.runtimeDir() + "/" + sway.waylandDisplay());
    if (!screen.ok()) return 1;
    std::this_thread::sleep_for(1s);
    waitIdle(pid);

    auto barOpen = [&] {
        for (const auto& w : sway.windows())
            if (w.title == "Zendrik Search" && w.pid == pid && w.visible) return true;
        return false;
    };
    // The first search is typed; later ones find the query in the bar.
    if (!waitFor(20s, [&] {
            sway.combination("ctrl+alt+f");
            return waitFor(1s, barOpen);
        })) {
        std::cerr << "bench_sway_hotkey: the hot key did not open the bar\n";
        return 1;
    }
    sway.type(query);
    if (!waitFor(30s, [&] { return screen.highlightPixels() > 20; })) {
        std::cerr << "bench_sway_hotkey: no highlight after typing \"" << query << "\"\n";
        return 1;
    }
    auto close = [&] {
        sway.key("Escape");
        waitFor(10s, [&] { return !barOpen() && screen.highlightPixels() == 0; });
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

    std::vector<double> times, fadings, cpus;
    for (int i = 0; i < runs; ++i) {
        changeScene(i);
        const double cpu0 = processCpu(pid);
        // The terminals only (not our bar), less the scene's own warm pixels.
        std::vector<zendrik::Rect> terminals;
        for (const auto& w : sway.windows())
            if (w.pid != pid && w.visible) terminals.push_back(w.content);
        const int warm = screen.lit(terminals).fading;
        const auto t0 = Clock::now();
        // wtype runs on its own; the screen is copied meanwhile.
        std::thread press([&] { sway.combination("ctrl+alt+f"); });
        double seen = -1, fading = -1;
        while (since(t0) < 20) {
            const Lit lit = screen.lit(terminals);
            if (fading < 0 && lit.fading > warm + 20) fading = since(t0);
            if (lit.full > 20) {
                seen = since(t0);
                if (fading < 0) fading = seen;
                break;
            }
        }
        press.join();
        std::this_thread::sleep_for(1500ms);
        waitIdle(pid, 10s);
        const double cpu = processCpu(pid) - cpu0;
        close();
        times.push_back(seen);
        fadings.push_back(fading);
        cpus.push_back(cpu);
        std::printf("run %d: first highlight %.3f s, fading in from %.3f s, application CPU %.2f s\n", i + 1,
                    seen, fading, cpu);
        std::fflush(stdout);
    }
    // What the key press itself costs here: a virtual keyboard's start, keymap and key.
    std::vector<double> presses;
    for (int i = 0; i < 5; ++i) {
        const auto t0 = Clock::now();
        sway.key("Shift_L");
        presses.push_back(since(t0));
    }
    std::printf(
        "change %s, %d runs: first highlight median %.3f s (%.3f-%.3f), fading in from %.3f s (%.3f-%.3f), "
        "CPU per search median %.2f s; a wtype key press takes %.3f s (median of 5, included above)\n",
        change.c_str(), runs, median(times), *std::min_element(times.begin(), times.end()),
        *std::max_element(times.begin(), times.end()), median(fadings),
        *std::min_element(fadings.begin(), fadings.end()), *std::max_element(fadings.begin(), fadings.end()),
        median(cpus), median(presses));
    return 0;
}
