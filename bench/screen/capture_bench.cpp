// Capture of one 1920×1080 monitor with 6 windows, and what the change watcher costs per second
// on a static and on a changing screen, on the private test desktop.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "harness/test_desktop.h"
#include "platform/x11/display_rebuild.h"
#include "platform/x11/x11_capture.h"
#include "platform/x11/x11_frame_source.h"
#include "screen/capturer.h"
#include "screen/change_watcher.h"

namespace {

using namespace zendrik;
using testing::TestDesktop;
using namespace std::chrono_literals;

// One desktop per compositor setting with six terminals on the first monitor.
TestDesktop& desktop(TestDesktop::Compositor compositor) {
    static std::unique_ptr<TestDesktop> desk;
    static TestDesktop::Compositor current;
    if (!desk || current != compositor) {
        desk.reset();
        desk = std::make_unique<TestDesktop>(
            TestDesktop::Options{.compositor = compositor, .accessibility = false});
        current = compositor;
        std::string text;
        for (int i = 0; i < 40; ++i)
            text += "line " + std::to_string(i) + ": the quick brown fox jumps over the lazy dog\n";
        auto file = desk->writeFile("text.txt", text);
        for (int i = 0; i < 6; ++i)
            desk->startXterm({.file = file, .x = 60 + 280 * i, .y = 60 + 100 * i, .columns = 70, .rows = 24});
        std::this_thread::sleep_for(500ms);
    }
    return *desk;
}

ScreenInfo firstMonitor(x11::X11Capture& port) {
    auto content = port.shareableContent();
    for (const auto& d : content.value()->displays)
        if (d.pixels.x == 0 && d.pixels.y == 0) return ScreenInfo{0, Rect{0, 0, 1920, 1080}, 1, d.displayID};
    return {};
}

void captureMonitor(benchmark::State& state, TestDesktop::Compositor compositor) {
    auto& desk = desktop(compositor);
    x11::X11Capture port(desk.display());
    Capturer capturer(&port);
    ScreenInfo screen = firstMonitor(port);
    for (auto _ : state) {
        auto image = capturer.capture(screen, false, true);
        if (!image) state.SkipWithError(image.error().description.c_str());
        benchmark::DoNotOptimize(image);
    }
}
void BM_CaptureMonitor_picom(benchmark::State& s) {
    captureMonitor(s, TestDesktop::Compositor::picom);
}
void BM_CaptureMonitor_noCompositor(benchmark::State& s) {
    captureMonitor(s, TestDesktop::Compositor::none);
}
BENCHMARK(BM_CaptureMonitor_picom)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CaptureMonitor_noCompositor)->Unit(benchmark::kMillisecond)->UseRealTime();

// One watcher frame: the rebuild downscaled to 480 × 270 on the server and read.
void BM_WatcherFrame(benchmark::State& state) {
    auto& desk = desktop(TestDesktop::Compositor::picom);
    x11::Connection c(desk.display());
    x11::DisplayRebuilder rebuilder(c);
    Image frame;
    for (auto _ : state) {
        auto why = rebuilder.captureInto(Rect{0, 0, 1920, 1080}, {}, 480, 270, frame);
        if (!why.empty()) state.SkipWithError(why.c_str());
    }
}
BENCHMARK(BM_WatcherFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// CPU of this process per second of watching (the X server's share is not counted), and frames.
void watchFor(benchmark::State& state, bool changing) {
    auto& desk = desktop(TestDesktop::Compositor::picom);
    pid_t ticker = 0;
    if (changing)
        ticker = desk.startXterm({.command = {"sh", "-c", "while :; do date +%T.%N; sleep 0.05; done"},
                                  .x = 1200,
                                  .y = 600,
                                  .columns = 40,
                                  .rows = 10,
                                  .title = "ticker"})
                     .pid;
    x11::X11Capture port(desk.display());
    ScreenInfo screen = firstMonitor(port);
    Capturer capturer(&port);
    auto content = capturer.filter(screen, true, true);
    x11::X11FrameSource source(desk.display());
    std::atomic<int> frames{0};
    FrameSourcePort::Handlers handlers;
    handlers.onFrame = [&](const StreamFrame&) { ++frames; };
    std::this_thread::sleep_for(300ms);
    for (auto _ : state) {
        frames = 0;
        auto stream = source.startStream(*content, screen::ChangeWatcher::configuration(screen), handlers);
        std::this_thread::sleep_for(300ms);  // the first frame is taken
        int before = frames;
        double cpu0 = cpuSeconds();
        std::this_thread::sleep_for(1s);
        double cpu = cpuSeconds() - cpu0;
        state.counters["cpu_ms_per_s"] = cpu * 1000;
        state.counters["frames_per_s"] = frames - before;
        stream.value()->stop();
    }
    if (ticker) desk.stop(ticker);
}
void BM_WatcherStaticScreen(benchmark::State& s) {
    watchFor(s, false);
}
void BM_WatcherChangingScreen(benchmark::State& s) {
    watchFor(s, true);
}
BENCHMARK(BM_WatcherStaticScreen)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WatcherChangingScreen)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
