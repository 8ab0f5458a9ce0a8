// The preview's two speed goals:
// - switching the preview between two matches on screen, the main thread's whole share: the
//   preview's sources choosing the subject, the loupe rendering the new picture with its snapshot
//   for the cross-fade, and the widget painted (Qt's offscreen platform), for a 1920 × 1080 display
//   at scale 1 and a 3840 × 2160 one at scale 2; also as the user makes it, Return in the bar
//   through the session;
// - a covered window's fresh picture (OtherWindows::capture over the X11 window list) for a
//   1920 × 1080 terminal under another window, on a private test desktop with picom.
// Run pinned to one core, CPU time per iteration, at device pixel ratio 1 and 2:
//   taskset -c 2 build/bench/preview/bench_preview
//   QT_SCALE_FACTOR=2 taskset -c 2 build/bench/preview/bench_preview --benchmark_filter=Switch
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "fakes/fake_scheduler.h"
#include "fakes/session/session_fakes.h"
#include "harness/test_desktop.h"
#include "otherwindows/other_windows.h"
#include "platform/x11/x11_window_list.h"
#include "preview/preview_sources.h"
#include "preview/views/loupe_view.h"
#include "preview/views/preview.h"
#include "session/search_controller.h"

namespace {

using namespace zendrik;
using zendrik::testing::TestDesktop;

// A display with text-like stripes, so that smoothing has real work.
ImagePtr display(int width, int height) {
    auto img = std::make_shared<Image>(width, height);
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = img->row(y);
        for (int x = 0; x < width; ++x) {
            const bool ink = ((x / 3) % 4 == 0) && ((y / 9) % 3 != 0);
            row[4 * x] = row[4 * x + 1] = row[4 * x + 2] = ink ? 30 : 235;
            row[4 * x + 3] = 255;
        }
    }
    return img;
}

QApplication& app() {
    static int argc = 1;
    static char name[] = "bench_preview";
    static char* argv[] = {name, nullptr};
    static QApplication* a = [] {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        return new QApplication(argc, argv);
    }();
    return *a;
}

// Lets the loupe's fades end (at most a second).
void waitForFades(views::Preview& preview) {
    QElapsedTimer t;
    t.start();
    while (preview.loupe().crossFading() || preview.loupe().contentOpacity() < 1) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        if (t.elapsed() > 1000) break;
    }
}

// Two matches on a display of `range(0)` pixels per point: each iteration moves to the other match.
// With range(1) 1 the fades of the last switch have ended (the next one cross-fades from a settled
// picture); with 0 the switches follow each other at once, mid-fade. The preview's own device pixel
// ratio is Qt's (QT_SCALE_FACTOR=2 for a HiDPI panel), reported as "ratio".
void BM_SwitchScreenMatches(benchmark::State& state) {
    app();
    const int scale = static_cast<int>(state.range(0));
    const bool settled = state.range(1) != 0;
    const ScreenInfo screen{0, Rect(0, 0, 1920, 1080), double(scale), 1};
    const ImagePtr capture = display(1920 * scale, 1080 * scale);
    fakes::FakeScheduler scheduler;
    views::Preview preview;
    preview.resize(508, 96);
    preview.QWidget::show();
    PreviewSources sources({scheduler});
    sources.setView(&preview);
    const std::vector<Rect> boxes[2] = {{Rect(300, 700, 64, 14)}, {Rect(1400, 200, 90, 14)}};
    int i = 0;
    for (auto _ : state) {
        if (settled) {
            state.PauseTiming();
            waitForFades(preview);
            state.ResumeTiming();
        }
        sources.showScreenMatch(capture, screen, boxes[i++ % 2]);
        preview.repaint();
    }
    state.counters["renders"] = preview.loupe().renders();
    state.counters["ratio"] = preview.devicePixelRatioF();
}
BENCHMARK(BM_SwitchScreenMatches)
    ->ArgNames({"scale", "settled"})
    ->Args({1, 1})
    ->Args({1, 0})
    ->Args({2, 1})
    ->Args({2, 0})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The same switch as the user makes it: Return in the bar steps to the other match, and the session
// (scripted displays and recognition, fake overlays and bar) brings highlights, status line and the
// real preview up to date; the strip painted. Two matches on a display of `range(0)` pixels per
// point, the fades of the last switch over.
void BM_ReturnMovesThePreview(benchmark::State& state) {
    app();
    const int scale = static_cast<int>(state.range(0));
    fakes::SessionRig rig;
    rig.settings.setLiveUpdate(false);
    rig.displays.list = {zendrik::Display{Rect(0, 0, 1920, 1080), Rect(0, 0, 1920, 1050), double(scale), 1}};
    rig.displays.pointer = {960, 540};
    rig.capture.scripted[0] = CaptureResult::of(display(1920 * scale, 1080 * scale));
    auto line = [](const std::string& text, Rect box) {
        const double n = static_cast<double>(text.size());
        return TextLine::make(
            text, box, 0, TextLine::Source::ocr, [box, n](TextPos lo, TextPos hi) -> std::optional<Rect> {
                return Rect(box.x + box.width * lo / n, box.y, box.width * (hi - lo) / n, box.height);
            });
    };
    rig.ocr.detailed[0] = {line("the quarterly report is due", Rect(300, 700, 190, 14)),
                           line("send the report to the board", Rect(1400, 200, 200, 14))};
    rig.ocr.quick[0] = rig.ocr.detailed[0];
    views::Preview preview;
    preview.resize(508, 96);
    preview.QWidget::show();
    SessionPorts ports = rig.ports();
    ports.preview = &preview;
    SearchController c(ports, rig.settings);
    c.activate();
    rig.scheduler.settle();
    rig.bar.field = "report";
    c.textDidChange();
    rig.scheduler.settle();
    for (auto _ : state) {
        state.PauseTiming();
        waitForFades(preview);
        state.ResumeTiming();
        c.doCommand(FieldCommand::insertNewline, {});
        preview.repaint();
    }
    state.counters["matches"] = c.matchCount();
    state.counters["renders"] = preview.loupe().renders();
    state.counters["ratio"] = preview.devicePixelRatioF();
}
BENCHMARK(BM_ReturnMovesThePreview)
    ->ArgName("scale")
    ->Arg(1)
    ->Arg(2)
    ->Iterations(100)  // each waits for the last switch's fades
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// The render alone, for the record.
void BM_RenderLoupe(benchmark::State& state) {
    app();
    const int scale = static_cast<int>(state.range(0));
    const views::LoupeView::Source s{
        display(1920 * scale, 1080 * scale), Rect(0, 0, 1920, 1080), double(scale), {Rect(300, 700, 64, 14)}};
    for (auto _ : state)
        benchmark::DoNotOptimize(views::LoupeView::render(s, QSizeF(508, 74), scale, QPalette()));
    state.counters["ratio"] = scale;
}
BENCHMARK(BM_RenderLoupe)->ArgName("scale")->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

struct Desk {
    TestDesktop desk;
    zendrik::testing::SampleWindow covered;
    std::unique_ptr<x11::X11WindowList> list;
    Desk() {
        desk.exportEnvironment();
        std::string text;
        for (int i = 0; i < 80; ++i)
            text += "line " + std::to_string(i) + " of the covered terminal, quokka\n";
        // About 1920 × 1080 pixels of terminal (DejaVu Sans Mono 12: 10 × 17 pixels a cell).
        covered = desk.startXterm({.file = desk.writeFile("covered.txt", text), .columns = 190, .rows = 62});
        auto front = desk.startXterm({.file = desk.writeFile("front.txt", "in front\n"),
                                      .x = 100,
                                      .y = 100,
                                      .columns = 150,
                                      .rows = 50});
        desk.raise(front.window);
        list = std::make_unique<x11::X11WindowList>(desk.display());
    }
};

void BM_CoveredWindowPicture(benchmark::State& state) {
    static Desk d;
    OtherWindows windows(d.list.get(), nullptr);
    const auto geometry = d.desk.geometry(d.covered.window);
    const OffscreenWindow reading(d.covered.window, d.covered.pid, "xterm", d.covered.title,
                                  Rect(geometry.x, geometry.y, geometry.width, geometry.height), {"quokka"},
                                  OffscreenWindow::Via::screen, std::vector<Rect>{{0, 0, 1, 0.01}});
    int width = 0, height = 0;
    for (auto _ : state) {
        ImagePtr image = windows.capture(reading);
        if (!image) {
            state.SkipWithError("no picture of the covered terminal");
            break;
        }
        width = image->width;
        height = image->height;
    }
    state.counters["width"] = width;
    state.counters["height"] = height;
}
BENCHMARK(BM_CoveredWindowPicture)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
