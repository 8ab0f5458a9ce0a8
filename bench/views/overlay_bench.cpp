// The highlight overlay of one 1920 × 1080 display with 345 matches on it (three 80 × 24 terminals
// whose lines are full of the query, as in bench_list_keystroke), on Qt's off-screen platform:
// - BM_OverlayFrame: one drawing of the whole overlay with unchanged boxes (what each frame of a
//   fade costs, and what every frame cost before the drawing was split into layers).
// - BM_OverlayKeystroke: one keystroke as the overlay sees it: new boxes (the query one letter
//   shorter or longer) and a new current match that pops, then every frame until the pop has
//   settled. CPU time is the process's; counters give the frames painted and the pixels they
//   covered per keystroke.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>
#include <vector>

#include "session/views/highlight_window.h"

namespace {

using namespace zendrik;
using namespace zendrik::views;

QApplication& app() {
    static QApplication* a = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "bench_overlay";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *a;
}

// The matches of the scene in global y-up points on a display at the origin, 1080 high: three
// terminals at (40, 60), (960, 60) and (40, 560), cells of 6 × 13 points, 23 lines each of
// "N window pane window sill …", so five matches a line. `letters` is the query's length.
std::vector<Rect> sceneBoxes(int letters) {
    std::vector<Rect> boxes;
    const int places[3][2] = {{40, 60}, {960, 60}, {40, 560}};
    for (const auto& place : places) {
        for (int line = 0; line < 23; ++line) {
            const double top = place[1] + 20 + line * 13;
            for (int k = 0; k < 5; ++k) {
                const double left = place[0] + 2 + (3 + k * 12) * 6;
                boxes.push_back(Rect(left, 1080 - top - 13, letters * 6.0, 13));
            }
        }
    }
    return boxes;
}

ViewEnvironment environment() {
    ViewEnvironment e;
    e.primaryHeight = [] { return 1080.0; };
    return e;
}

// Counts the paint events of the view and the pixels they repainted.
struct PaintCounter : QObject {
    int frames = 0;
    double pixels = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) {
            ++frames;
            for (const QRect& r : static_cast<QPaintEvent*>(e)->region())
                pixels += double(r.width()) * r.height();
        }
        return false;
    }
};

struct Scene {
    HighlightWindow window{Rect(0, 0, 1920, 1080), environment()};
    std::vector<Rect> boxes[2] = {sceneBoxes(6), sceneBoxes(5)};
    Scene() {
        window.orderFront();
        window.setWindowOpacity(1);
        show(0, 10, false);
        settle();
    }
    void show(int which, std::size_t current, bool pop) {
        std::vector<Rect> ordinary = boxes[which];
        const Rect c = ordinary[current];
        ordinary.erase(ordinary.begin() + static_cast<std::ptrdiff_t>(current));
        window.show(ordinary, {c}, pop);
    }
    // Lets every animation run out.
    static void settle() {
        QEventLoop loop;
        QTimer::singleShot(1000, &loop, &QEventLoop::quit);
        loop.exec();
    }
};

void BM_OverlayFrame(benchmark::State& state) {
    app();
    Scene scene;
    HighlightView& view = scene.window.view();
    for (auto _ : state) view.repaint();
    state.counters["boxes"] = static_cast<double>(scene.boxes[0].size());
}
BENCHMARK(BM_OverlayFrame)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

void BM_OverlayKeystroke(benchmark::State& state) {
    app();
    Scene scene;
    HighlightView& view = scene.window.view();
    PaintCounter counter;
    view.installEventFilter(&counter);
    int which = 0;
    std::size_t current = 10;
    for (auto _ : state) {
        which = 1 - which;
        current = current == 10 ? 200 : 10;
        scene.show(which, current, true);
        // Until the pop has settled: the spring runs for its settling time.
        QEventLoop loop;
        QTimer::singleShot(900, &loop, &QEventLoop::quit);
        loop.exec();
    }
    state.counters["frames"] = benchmark::Counter(counter.frames, benchmark::Counter::kAvgIterations);
    state.counters["Mpixels"] = benchmark::Counter(counter.pixels / 1e6, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_OverlayKeystroke)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->Iterations(6);

}  // namespace

BENCHMARK_MAIN();
