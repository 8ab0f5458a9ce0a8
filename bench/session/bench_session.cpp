// The session's work on the main thread for every arriving result and every keystroke: rebuilding
// the index, matching, choosing the current match and handing the boxes to the overlays.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "fakes/session/session_fakes.h"
#include "session/scroll_shift.h"
#include "session/search_controller.h"

namespace {

using namespace zendrik;
using namespace zendrik::fakes;

const char* const kWords[] = {"the",     "quick",  "brown",    "fox",    "jumps",   "over",    "lazy",
                              "dog",     "window", "screen",   "search", "match",   "display", "text",
                              "zendrik", "line",   "settings", "update", "browser", "tab"};

// `perScreen` lines of four to nine words on each of two 1920 × 1080 displays.
struct Session {
    SessionRig rig;
    std::unique_ptr<SearchController> c;

    explicit Session(int perScreen) {
        rig.settings.setLiveUpdate(false);
        rig.displays.list = {Display{Rect(0, 0, 1920, 1080), Rect(0, 0, 1920, 1050), 1, 1},
                             Display{Rect(1920, 0, 1920, 1080), Rect(1920, 0, 1920, 1080), 1, 2}};
        rig.displays.pointer = {960, 540};
        unsigned seed = 7;
        for (int screen = 0; screen < 2; ++screen) {
            std::vector<TextLinePtr> lines;
            for (int i = 0; i < perScreen; ++i) {
                std::string text;
                int words = 4 + static_cast<int>((seed = seed * 1103515245 + 12345) >> 16) % 6;
                for (int w = 0; w < words; ++w) {
                    if (w) text += ' ';
                    text += kWords[((seed = seed * 1103515245 + 12345) >> 16) % 20];
                }
                double x = 1920.0 * screen + 40 + (i % 3) * 620;
                double y = 1080 - 14 - (i / 3) * (1060.0 / (perScreen / 3 + 1));
                Rect box(x, y, 7.0 * text.size(), 12);
                double n = static_cast<double>(text.size());
                lines.push_back(TextLine::make(text, box, screen, TextLine::Source::ocr,
                                               [box, n](TextPos lo, TextPos hi) -> std::optional<Rect> {
                                                   return Rect(box.x + box.width * lo / n, box.y,
                                                               box.width * (hi - lo) / n, box.height);
                                               }));
            }
            rig.ocr.quick[screen] = lines;
            rig.ocr.detailed[screen] = lines;
        }
        c = std::make_unique<SearchController>(rig.ports(), rig.settings);
        c->activate();
        rig.scheduler.settle();
    }
};

// One arriving recognition result: a new index over every line, matches and highlights.
void BM_RebuildAfterResult(benchmark::State& state) {
    Session s(static_cast<int>(state.range(0)));
    s.rig.bar.field = "window";
    s.c->textDidChange();
    for (auto _ : state) {
        s.c->rebuild();
        benchmark::DoNotOptimize(s.c->matchCount());
    }
    state.counters["lines"] = static_cast<double>(s.c->index().lines().size());
    state.counters["matches"] = s.c->matchCount();
}
BENCHMARK(BM_RebuildAfterResult)->Arg(500)->Arg(1500)->Unit(benchmark::kMillisecond);

// One keystroke: matching over the unchanged index, status line and highlights.
void BM_Keystroke(benchmark::State& state) {
    Session s(static_cast<int>(state.range(0)));
    const char* queries[] = {"s", "se", "sea", "sear", "searc", "search"};
    int k = 0;
    for (auto _ : state) {
        s.rig.bar.field = queries[k++ % 6];
        s.c->textDidChange();
        benchmark::DoNotOptimize(s.c->matchCount());
    }
    state.counters["lines"] = static_cast<double>(s.c->index().lines().size());
}
BENCHMARK(BM_Keystroke)->Arg(500)->Arg(1500)->Unit(benchmark::kMillisecond);

// A page scroll's look at how far the window moved: two 900 × 1000-pixel pictures of a window whose
// text rows moved up by `shift` pixels, every shift up to 900 tried (on a background worker).
void BM_VerticalShift(benchmark::State& state) {
    auto picture = [](int offset) {
        Image image(900, 1000);
        for (int y = 0; y < image.height; ++y) {
            const unsigned row = static_cast<unsigned>(y + offset);
            std::uint8_t* p = image.row(y);
            for (int x = 0; x < image.width; ++x) {
                // Rows of "text": 22-pixel lines of 8-pixel character cells, each cell one of 60
                // glyphs (16 rows of a hashed pattern), a blank cell now and then.
                auto mix = [](std::uint32_t h) {
                    h ^= h >> 16;
                    h *= 0x7feb352du;
                    h ^= h >> 15;
                    h *= 0x846ca68bu;
                    return h ^ (h >> 16);
                };
                const std::uint32_t line = row / 22, cell = static_cast<std::uint32_t>(x) / 8;
                const std::uint32_t glyph = mix(line * 131u + cell) % 60u;
                const bool ink =
                    row % 22 < 16 && glyph >= 6 &&
                    (mix(glyph * 977u + (row % 22) * 8u + static_cast<std::uint32_t>(x) % 8u) & 3u) == 0;
                p[4 * x] = p[4 * x + 1] = p[4 * x + 2] = ink ? 30 : 250;
            }
        }
        return image;
    };
    const Image before = picture(0), after = picture(static_cast<int>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(verticalShift(before, after, Rect(0, 0, 900, 1000), 900));
    state.counters["found"] = verticalShift(before, after, Rect(0, 0, 900, 1000), 900);
}
BENCHMARK(BM_VerticalShift)->Arg(110)->Arg(600)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
