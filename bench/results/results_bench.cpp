// The results list under the bar:
// - BM_BuildListItems: 300 entries from the session's state (400 matches on two displays with
//   their owners among 40 windows, covered windows, other desktops, tabs), the core alone.
// - BM_LayOut: the list document and the area laid out for 300 entries and drawn by the Qt area
//   (off-screen platform), the part in view painted.
// - BM_KeystrokeFullList: one keystroke in a session with 3,000 lines on screen and the whole list
//   expanded to 300 entries: matching, other windows, the list built and laid out, the bar and the
//   area painted again.
// - BM_KeystrokeNewTexts: the same with none of the rows' texts drawn before (a new query).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "fakes/session/session_fakes.h"
#include "results/list_layout.h"
#include "results/list_model.h"
#include "session/search_controller.h"

#ifdef ZENDRIK_BENCH_VIEWS
#include <QApplication>
#include <QLineEdit>

#include "session/views/results_area.h"
#include "session/views/search_bar.h"
#endif

namespace {

using namespace zendrik;
using namespace zendrik::fakes;

const char* const kWords[] = {"the",     "quick",  "brown",    "fox",    "jumps",   "over",    "lazy",
                              "dog",     "window", "screen",   "search", "match",   "display", "text",
                              "zendrik", "line",   "settings", "update", "browser", "tab"};

unsigned next(unsigned& seed) {
    return (seed = seed * 1103515245 + 12345) >> 16;
}

std::string sentence(unsigned& seed, int words) {
    std::string text;
    for (int w = 0; w < words; ++w) text += (w ? " " : "") + std::string(kWords[next(seed) % 20]);
    return text;
}

TextLinePtr line(const std::string& text, Rect box, int screen) {
    const double n = static_cast<double>(text.size());
    return TextLine::make(text, box, screen, TextLine::Source::ocr, [box, n](TextPos lo, TextPos hi) {
        return std::optional<Rect>(
            Rect(box.x + box.width * lo / n, box.y, box.width * (hi - lo) / n, box.height));
    });
}

// The state of a busy session: 400 matches on two displays, 40 windows, 20 covered windows with
// the word, 20 on other desktops, 20 tabs.
struct ListState {
    std::vector<Match> matches;
    std::vector<ScreenInfo> screens{ScreenInfo{0, Rect(0, 0, 1920, 1080), 1, 1},
                                    ScreenInfo{1, Rect(1920, 0, 1920, 1080), 1, 2}};
    std::vector<ListedWindow> windows;
    std::vector<OffscreenMatch> covered, offscreen;
    std::vector<BrowserTab> tabs;

    ListState() {
        unsigned seed = 11;
        for (int i = 0; i < 40; ++i) {
            ListedWindow w;
            w.windowID = static_cast<std::uint32_t>(100 + i);
            w.pid = 1000 + i % 12;
            w.appName = "Application " + std::to_string(i % 12);
            w.bounds =
                Rect(next(seed) % 3000, next(seed) % 800, 300 + next(seed) % 600, 200 + next(seed) % 400);
            windows.push_back(w);
        }
        for (int i = 0; i < 400; ++i) {
            Match m;
            m.screen = i % 2;
            // Every fifth line is a long one, cut around the word.
            const std::string text = sentence(seed, i % 5 ? 6 : 24) + " window " + sentence(seed, 3);
            const Rect box(1920.0 * m.screen + 40 + (i % 3) * 600, 1060 - (i / 6) * 15.0, 7.0 * text.size(),
                           12);
            m.line = line(text, box, m.screen);
            m.boxes = {Rect(box.x + 20, box.y, 42, 12)};
            matches.push_back(m);
        }
        for (int i = 0; i < 40; ++i) {
            std::vector<std::string> lines = {sentence(seed, 8) + " window", sentence(seed, 8)};
            auto w = std::make_shared<const OffscreenWindow>(
                static_cast<std::uint32_t>(500 + i), 2000 + i, "Editor " + std::to_string(i),
                "notes " + std::to_string(i), Rect(0, 0, 800, 600), lines, OffscreenWindow::Via::screen);
            (i < 20 ? covered : offscreen).push_back(OffscreenMatch{w, 1 + i % 4, lines[0], 0, {0, 6}});
        }
        for (int i = 0; i < 20; ++i) {
            BrowserTab t;
            t.tabId = i;
            t.title = "A page about the window " + std::to_string(i);
            t.count = 1 + i % 7;
            t.snippet = sentence(seed, 10);
            tabs.push_back(t);
        }
    }
    ListInput input() const {
        ListInput in;
        in.query = "window";
        in.primaryHeight = 1080;
        in.ownPid = 7;
        in.matches = matches;
        in.screens = screens;
        in.windows = windows;
        in.covered = covered;
        in.offscreen = offscreen;
        in.tabs = tabs;
        return in;
    }
};

ListHooks hooks() {
    ListHooks h;
    auto icon = std::make_shared<const Image>(48, 48);
    h.appIcon = [icon](std::int64_t, std::uint32_t) { return icon; };
    h.openMatch = [](int) {};
    h.useRecent = [](const std::string&) {};
    h.openWindow = [](const OffscreenMatch&) {};
    h.openTab = [](const BrowserTab&) {};
    h.expand = [](const std::string&) {};
    return h;
}

void BM_BuildListItems(benchmark::State& state) {
    const ListState s;
    const ListInput in = s.input();
    const ListHooks h = hooks();
    ListSession session;
    session.expandedSections = {ResultList::onScreen(), ResultList::coveredWindows(),
                                ResultList::otherDesktops(), ResultList::browserTabs()};
    std::size_t n = 0;
    for (auto _ : state) {
        auto items = buildListItems(in, session, h);
        n = items.size();
        benchmark::DoNotOptimize(items);
    }
    state.counters["entries"] = static_cast<double>(n);
}
BENCHMARK(BM_BuildListItems)->Unit(benchmark::kMillisecond);

#ifdef ZENDRIK_BENCH_VIEWS

QApplication& app() {
    static QApplication* a = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "bench_results";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *a;
}

// The document and the area for 300 entries, then the area painted (what the list shows of them).
void BM_LayOut(benchmark::State& state) {
    app();
    const ListState s;
    const ListInput in = s.input();
    ListSession session;
    session.expandedSections = {ResultList::onScreen()};
    const std::vector<ListItem> items = buildListItems(in, session, hooks());
    views::ViewEnvironment env;
    views::SearchBar bar(env);
    views::ResultsArea area(bar, env);
    bar.resize(540, 700);
    bar.show();
    for (auto _ : state) {
        const DocumentLayout d = layoutDocument(items, 540, shortcutRows(items));
        ResultsAreaContent c;
        c.width = 540;
        c.layout = layoutArea(540, true, false, session.scopesWithResults.size(), 1050, d.height);
        c.scope = scopeControlState(session.scope, session.scopesWithResults);
        c.documentHeight = d.height;
        c.headers = d.headers;
        c.query = in.query;
        for (const RowLayout& r : d.rows) {
            const ListItem& it = items[static_cast<std::size_t>(r.item)];
            c.rows.push_back(ResultRow{r.item, r.shape, r.frame, it.title, r.badge, it.snippet, it.icon,
                                       it.recognised, r.truncateMiddle});
        }
        area.show(c);
        benchmark::DoNotOptimize(area.grab());
    }
    state.counters["entries"] = static_cast<double>(items.size());
    state.counters["visible"] = area.document()->isVisible() ? 1 : 0;
    state.counters["height"] = area.height();
}
BENCHMARK(BM_LayOut)->Unit(benchmark::kMillisecond);

// A session on fakes whose results area is the real Qt one.
struct Session {
    SessionRig rig;
    views::ViewEnvironment env;
    views::SearchBar bar{env};
    views::ResultsArea area{bar, env};
    std::unique_ptr<SearchController> c;

    Session() {
        rig.settings.setLiveUpdate(false);
        rig.displays.list = {zendrik::Display{Rect(0, 0, 1920, 1080), Rect(0, 0, 1920, 1050), 1, 1},
                             zendrik::Display{Rect(1920, 0, 1920, 1080), Rect(1920, 0, 1920, 1080), 1, 2}};
        rig.displays.pointer = {960, 540};
        unsigned seed = 7;
        for (int screen = 0; screen < 2; ++screen) {
            std::vector<TextLinePtr> lines;
            for (int i = 0; i < 1500; ++i) {
                const std::string text = sentence(seed, 4 + static_cast<int>(next(seed) % 6));
                const double x = 1920.0 * screen + 40 + (i % 3) * 620;
                const double y = 1080 - 14 - (i / 3) * (1060.0 / 501);
                lines.push_back(line(text, Rect(x, y, 7.0 * text.size(), 12), screen));
            }
            rig.ocr.quick[screen] = lines;
            rig.ocr.detailed[screen] = lines;
        }
        SessionPorts ports = rig.ports();
        ports.results = &area;
        c = std::make_unique<SearchController>(ports, rig.settings);
        bar.resize(540, 1000);
        bar.show();
        c->activate();
        rig.scheduler.settle();
        rig.bar.field = "window";
        c->textDidChange();
        rig.scheduler.settle();
        c->expandAllSections();
    }
};

void BM_KeystrokeFullList(benchmark::State& state) {
    app();
    Session s;
    const char* queries[] = {"windo", "window"};
    int k = 0;
    for (auto _ : state) {
        s.rig.bar.field = queries[k++ % 2];
        s.c->textDidChange();
        benchmark::DoNotOptimize(s.bar.grab());  // the bar and the area in view, drawn now
    }
    state.counters["entries"] = static_cast<double>(s.c->listItems().size());
    state.counters["matches"] = s.c->matchCount();
}
BENCHMARK(BM_KeystrokeFullList)->Unit(benchmark::kMillisecond);

// The same keystroke when no row text was drawn before, as while a new query is typed (the texts
// of the rows that change are all new): the shaped texts forgotten before each one.
void BM_KeystrokeNewTexts(benchmark::State& state) {
    app();
    Session s;
    const char* queries[] = {"windo", "window"};
    int k = 0;
    for (auto _ : state) {
        state.PauseTiming();
        views::OffscreenRow::forgetShapedTexts();
        state.ResumeTiming();
        s.rig.bar.field = queries[k++ % 2];
        s.c->textDidChange();
        benchmark::DoNotOptimize(s.bar.grab());
    }
    state.counters["entries"] = static_cast<double>(s.c->listItems().size());
}
BENCHMARK(BM_KeystrokeNewTexts)->Unit(benchmark::kMillisecond);

#endif

}  // namespace

BENCHMARK_MAIN();
