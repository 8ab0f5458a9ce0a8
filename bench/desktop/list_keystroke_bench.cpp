// A keystroke with a full results list, measured from outside the application: from the key press
// to the redrawn list on the screen.
//
// Starts the private test desktop (Xvfb with two 1920×1080 monitors, openbox, picom) with three
// 80×24 xterms on the left monitor whose lines are full of the query (about 340 occurrences), and
// the built `zendrik` with the pointer on the empty right monitor, so that the bar and its list
// open over the wallpaper there. Types the query, waits until every display's scan is over,
// chooses "Show N more" (Down to it, Return): the list then holds its 300 entries. Each run is
// one keystroke, alternately BackSpace ("window" to "windo") and "w" (back to "window"), both of
// which keep the list full and change every row's emphasis: the key is pressed through XTest (held
// 80 ms, as a person types) and the top of the list is read from the screen (GetImage of the root,
// which the compositor draws) until it differs from before the key: that is the run's time. The
// screen is read when the X server reports that something drew over that area of the root (Damage),
// not polled: a poll of half a megabyte at a time kept the X server busy writing replies, and the
// application's and the compositor's requests waited behind them. Before the next run the
// application is left to go idle.
//
//   bench_list_keystroke [--runs N] [--no-compositor]   (without picom: the windows drawn directly)
//   taskset -c 2-5 bench_list_keystroke ...   (the whole desktop, X server included, on those cores)
#include <poll.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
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

// The pixels the screen shows in an area of the root, B, G, R, X.
std::vector<std::uint8_t> pixels(xcb_connection_t* c, const WindowGeometry& g) {
    using namespace zendrik::input;
    Reply<xcb_get_image_reply_t> img(xcb_get_image_reply(
        c,
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, rootWindow(c), static_cast<std::int16_t>(g.x),
                      static_cast<std::int16_t>(g.y), static_cast<std::uint16_t>(g.width),
                      static_cast<std::uint16_t>(g.height), ~0u),
        nullptr));
    if (!img) return {};
    const std::uint8_t* data = xcb_get_image_data(img.get());
    return std::vector<std::uint8_t>(data, data + xcb_get_image_data_length(img.get()));
}

// Tells when something is drawn over an area of the screen: Damage on the root window reports
// every drawing into it and its inferiors, the compositor's included.
class ScreenDamage {
  public:
    ScreenDamage(xcb_connection_t* c, const WindowGeometry& area) : c_(c), area_(area) {
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_damage_id);
        if (!ext || !ext->present) return;
        zendrik::input::Reply<xcb_damage_query_version_reply_t> v(
            xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
        if (!v) return;
        event_ = ext->first_event + XCB_DAMAGE_NOTIFY;
        damage_ = xcb_generate_id(c);
        xcb_damage_create(c, damage_, zendrik::input::rootWindow(c), XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
        xcb_flush(c);
    }
    ~ScreenDamage() {
        if (damage_) xcb_damage_destroy(c_, damage_);
        xcb_flush(c_);
    }
    ScreenDamage(const ScreenDamage&) = delete;
    ScreenDamage& operator=(const ScreenDamage&) = delete;
    bool ok() const { return damage_ != 0; }

    // Forgets what was drawn so far.
    void drain() {
        xcb_flush(c_);
        while (xcb_generic_event_t* ev = xcb_poll_for_event(c_)) std::free(ev);
    }
    // Waits up to `ms` for a drawing over the area; whether there was one.
    bool wait(int ms) {
        xcb_flush(c_);
        for (bool polled = false;; polled = true) {
            bool hit = false;
            while (xcb_generic_event_t* ev = xcb_poll_for_event(c_)) {
                if ((ev->response_type & 0x7f) == event_) {
                    const auto* d = reinterpret_cast<const xcb_damage_notify_event_t*>(ev);
                    const xcb_rectangle_t& r = d->area;
                    hit = hit || (r.x < area_.x + area_.width && r.x + r.width > area_.x &&
                                  r.y < area_.y + area_.height && r.y + r.height > area_.y);
                }
                std::free(ev);
            }
            if (hit) return true;
            if (polled) return false;
            pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
            if (poll(&fd, 1, ms) <= 0) return false;
        }
    }

  private:
    xcb_connection_t* c_;
    WindowGeometry area_;
    std::uint8_t event_ = 0;
    xcb_damage_damage_t damage_ = 0;
};

// The count of entries in the application's last list (its debug log), or -1.
int listedEntries(const zendrik::testing::Zendrik& app) {
    const std::string log = app.log();
    const auto at = log.rfind("Zendrik list: ");
    if (at == std::string::npos) return -1;
    return std::atoi(log.c_str() + at + 14);
}

// How often the application's log says `what`.
int logCount(const zendrik::testing::Zendrik& app, const std::string& what) {
    const std::string log = app.log();
    int n = 0;
    for (auto at = log.find(what); at != std::string::npos; at = log.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 20;
    bool compositor = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--no-compositor") {
            compositor = false;
        } else {
            std::cerr << "usage: bench_list_keystroke [--runs N] [--no-compositor]\n";
            return 2;
        }
    }
    const std::string query = "window";

    TestDesktop::Options options;
    if (!compositor) options.compositor = TestDesktop::Compositor::none;
    TestDesktop desk(options);
    const int places[3][2] = {{40, 60}, {960, 60}, {40, 560}};
    for (int t = 0; t < 3; ++t) {
        std::string text;
        for (int line = 0; line < 23; ++line) {
            static const char* words[] = {"pane", "sill", "frame", "seat", "box", "shade", "ledge"};
            std::string l = std::to_string(t * 23 + line) + " ";
            for (int k = 0; l.size() < 64; ++k) l += query + " " + words[(line + k + t) % 7] + " ";
            text += l + "\n";
        }
        desk.startXterm({.file = desk.writeFile("dense-" + std::to_string(t) + ".txt", text),
                         .x = places[t][0],
                         .y = places[t][1],
                         .title = "dense-" + std::to_string(t)});
    }
    desk.run({"xdotool", "mousemove", "2880", "540"});

    zendrik::testing::Zendrik app{desk};
    const pid_t pid = app.start();
    zendrik::input::Connection conn(desk.display().c_str());
    Keyboard keyboard(conn.get());
    auto press = [&](xcb_keysym_t sym) {
        keyboard.key(sym, true);
        std::this_thread::sleep_for(80ms);
        keyboard.key(sym, false);
    };
    waitIdle(pid);
    const std::uint32_t bar = app.openWithHotKey();
    if (!bar) {
        std::cerr << "bench_list_keystroke: the hot key did not open the bar\n";
        return 1;
    }
    desk.run({"xdotool", "type", "--delay", "30", query});
    // Every display scanned and the first section cut after its three rows.
    if (!waitUntil(60s, [&] { return app.log().find("On screen | Show ") != std::string::npos; })) {
        std::cerr << "bench_list_keystroke: the list never showed \"Show N more\"\n";
        return 1;
    }
    waitIdle(pid);
    for (int i = 0; i < 4; ++i) press(kDown);
    press(kReturn);
    if (!waitUntil(20s, [&] { return listedEntries(app) == 300; })) {
        std::cerr << "bench_list_keystroke: the list did not fill up (" << listedEntries(app)
                  << " entries)\n";
        return 1;
    }
    waitIdle(pid);

    const WindowGeometry g = desk.geometry(bar);
    // The rows at the top of the list, under the separator; the footer and the scroll bar left out.
    const WindowGeometry top{g.x + 8, g.y + 56, g.width - 24, std::min(220, g.height - 52 - 30)};
    std::printf("bar %dx%d at %d,%d; list %d entries; reading %dx%d of the list's top\n", g.width, g.height,
                g.x, g.y, listedEntries(app), top.width, top.height);

    // The X server and the compositing manager, whose work puts the list on the screen.
    pid_t server = 0, picom = 0;
    for (const pid_t p : desk.processes()) {
        std::ifstream comm("/proc/" + std::to_string(p) + "/comm");
        std::string name;
        std::getline(comm, name);
        if (!server) server = p;
        if (name == "picom") picom = p;
    }
    ScreenDamage damage(conn.get(), top);
    if (!damage.ok()) {
        std::cerr << "bench_list_keystroke: the X server has no Damage extension\n";
        return 1;
    }
    std::vector<double> times, cpus, serverCpus, compositorCpus;
    for (int i = 0; i < runs; ++i) {
        const xcb_keysym_t sym = i % 2 == 0 ? kBackSpace : kW;
        const std::vector<std::uint8_t> before = pixels(conn.get(), top);
        damage.drain();
        const double cpu0 = processCpu(pid);
        const double server0 = processCpu(server), compositor0 = picom ? processCpu(picom) : 0;
        const int scans0 = logCount(app, "Zendrik scan:"), lists0 = logCount(app, "Zendrik list:");
        keyboard.key(sym, true);
        const auto t0 = Clock::now();
        bool released = false;
        double seen = -1;
        while (since(t0) < 5) {
            if (!released && since(t0) > 0.08) {
                keyboard.key(sym, false);
                released = true;
            }
            // Read again when something drew there, and now and then in case a drawing went unreported.
            if (!damage.wait(released ? 50 : 10) && !released) continue;
            if (pixels(conn.get(), top) != before) {
                seen = since(t0);
                break;
            }
        }
        if (!released) {
            std::this_thread::sleep_for(std::chrono::duration<double>(std::max(0.0, 0.08 - since(t0))));
            keyboard.key(sym, false);
        }
        waitIdle(pid, 10s);
        const int entries = listedEntries(app);
        const double cpu = processCpu(pid) - cpu0;
        const double serverCpu = processCpu(server) - server0;
        const double compositorCpu = picom ? processCpu(picom) - compositor0 : 0;
        std::printf(
            "run %d (%s): list redrawn %.1f ms, application CPU %.0f ms (X server %.0f, compositor %.0f), %d "
            "entries, %d rebuilds, %d scan lines\n",
            i + 1, sym == kW ? "w" : "BackSpace", seen * 1000, cpu * 1000, serverCpu * 1000,
            compositorCpu * 1000, entries, logCount(app, "Zendrik list:") - lists0,
            logCount(app, "Zendrik scan:") - scans0);
        std::fflush(stdout);
        if (seen < 0 || entries != 300) {
            std::cerr << "bench_list_keystroke: the list did not change, or is no longer full\n";
            return 1;
        }
        times.push_back(seen * 1000);
        cpus.push_back(cpu * 1000);
        serverCpus.push_back(serverCpu * 1000);
        compositorCpus.push_back(compositorCpu * 1000);
    }
    std::printf(
        "%d keystrokes: key to redrawn list median %.1f ms (%.1f-%.1f), application CPU median %.0f ms "
        "(X server %.0f, compositor %.0f)\n",
        runs, median(times), *std::min_element(times.begin(), times.end()),
        *std::max_element(times.begin(), times.end()), median(cpus), median(serverCpus),
        median(compositorCpus));
    return 0;
}
