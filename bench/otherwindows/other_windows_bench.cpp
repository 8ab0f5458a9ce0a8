// Both inventories of other windows on a realistic desktop: 20 terminals covered by a large one in
// front and 40 GTK windows on the second desktop, read through the X11 window list, Tesseract and
// AT-SPI; and the visible screen's first highlight while they run. Starts its own private test
// desktop. Run with OMP_THREAD_LIMIT=1, pinned to the cores to measure on:
//   OMP_THREAD_LIMIT=1 taskset -c 0-3 build/bench/otherwindows/bench_other_windows
#include <benchmark/benchmark.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "harness/test_desktop.h"
#include "otherwindows/other_windows.h"
#include "platform/atspi/atspi_tree.h"
#include "platform/x11/x11_capture.h"
#include "platform/x11/x11_window_list.h"
#include "screen/ax_text.h"
#include "screen/ocr.h"
#include "screen/tesseract/tesseract_engine.h"

namespace {

using namespace zendrik;
using zendrik::testing::TestDesktop;
using Clock = std::chrono::steady_clock;

unsigned usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 2;
    return static_cast<unsigned>(CPU_COUNT(&set));
}

// Recognition as the app has it: one engine per usable core, 2 to 8, each picture cut into regions.
std::unique_ptr<OCR> makeOCR() {
    OCR::Options o;
    o.threads = std::min(8u, std::max(2u, usableCores()));
    o.layout = OCR::Layout::regions;
    return std::make_unique<OCR>(std::make_shared<TesseractEngine>(), o);
}

// The thread's CPU time in seconds.
double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The process's CPU time in seconds (every thread, user and system).
double processSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Tesseract with a record of what each call read: first readings (as they are) against second
// readings enlarged (doubtful lines, or whole regions of small text), in CPU-seconds of the worker
// that read them, and when the first call started.
class CountingEngine final : public RecognitionEngine {
  public:
    struct Kind {
        int calls = 0;
        long long rows = 0;  // rows handed over, before enlarging
        std::size_t lines = 0;
        double cpu = 0;
    };
    std::optional<std::vector<Observation>> recognize(const GrayImage& image, int enlarge) override {
        return recognize(image, enlarge, TextLayout::page);
    }
    std::optional<std::vector<Observation>> recognize(const GrayImage& image, int enlarge,
                                                      TextLayout layout) override {
        {
            std::lock_guard guard(mutex_);
            if (!started_) started_ = Clock::now();
        }
        const double cpu = threadSeconds();
        auto found = inner_.recognize(image, enlarge, layout);
        const double spent = threadSeconds() - cpu;
        std::lock_guard guard(mutex_);
        Kind& k = enlarge == 1 ? first_ : again_;
        ++k.calls;
        k.rows += image.height;
        k.lines += found ? found->size() : 0;
        k.cpu += spent;
        return found;
    }
    void prepareThread() override { inner_.prepareThread(); }
    void releaseThread() override { inner_.releaseThread(); }
    void rest(unsigned keepReady) override { inner_.rest(keepReady); }

    void reset() {
        std::lock_guard guard(mutex_);
        first_ = again_ = Kind{};
        started_.reset();
    }
    Kind first() {
        std::lock_guard guard(mutex_);
        return first_;
    }
    Kind again() {
        std::lock_guard guard(mutex_);
        return again_;
    }
    std::optional<Clock::time_point> started() {
        std::lock_guard guard(mutex_);
        return started_;
    }

  private:
    TesseractEngine inner_;
    std::mutex mutex_;
    Kind first_, again_;
    std::optional<Clock::time_point> started_;
};

class TextPort final : public WindowTextPort {
  public:
    TextPort(OCR& ocr, std::shared_ptr<AXTree> tree) : ocr_(ocr), tree_(std::move(tree)) {}
    std::vector<TextLinePtr> recognizeDetailed(const Image& image, const ScreenInfo& screen,
                                               int rows) override {
        return ocr_.recognizeDetailed(image, screen, rows);
    }
    std::vector<std::string> allText(std::int64_t pid, const std::string& title, const Rect& frame,
                                     double budget, int maxElements) override {
        return AXText::allText(*tree_, static_cast<int>(pid), title, frame, budget, maxElements);
    }

  private:
    OCR& ocr_;
    std::shared_ptr<AXTree> tree_;
};

const char* const kWords[] = {"harbour", "lantern", "meadow",  "copper", "violet",  "quartz", "ember",
                              "falcon",  "juniper", "orchard", "saddle", "tundra",  "willow", "zephyr",
                              "basalt",  "cobalt",  "drift",   "fjord",  "granite", "hollow", "island"};

std::string textOfTerminal(int k) {
    std::string out;
    for (int line = 0; line < 20; ++line) {
        out += "  " + std::to_string(k) + "." + std::to_string(line) + " ";
        for (int w = 0; w < 6; ++w) out += std::string(kWords[(k * 7 + line * 3 + w) % 21]) + " ";
        out += "\n";
    }
    return out;
}

struct Desk {
    TestDesktop desk;
    std::unique_ptr<x11::X11WindowList> list;
    std::unique_ptr<x11::X11Capture> capture;
    std::shared_ptr<AXTree> tree;
    std::vector<std::uint32_t> covered, away;

    Desk() {
        desk.exportEnvironment();
        for (int k = 0; k < 20; ++k) {
            auto t =
                desk.startXterm({.file = desk.writeFile("t" + std::to_string(k) + ".txt", textOfTerminal(k)),
                                 .x = 40 + 60 * (k % 10),
                                 .y = 40 + 30 * k,
                                 .columns = 80,
                                 .rows = 24});
            covered.push_back(t.window);
        }
        // The terminal in front of them all, with a screenful of its own text.
        std::string front;
        for (int line = 0; line < 55; ++line)
            front += "  front " + std::to_string(line) + " " + textOfTerminal(line).substr(0, 120) + "\n";
        auto f = desk.startXterm({.file = desk.writeFile("front.txt", front), .columns = 236, .rows = 60});
        for (std::uint32_t w : covered) desk.raiseAbove(f.window, w);
        std::vector<std::string> lines;
        for (int i = 0; i < 30; ++i) lines.push_back("label " + std::to_string(i) + " of a window elsewhere");
        desk.startGtkTextWindow({.lines = lines, .title = "elsewhere", .x = 2000, .y = 100, .windows = 40});
        for (int k = 1; k <= 40; ++k) {
            const std::uint32_t w = desk.waitForWindow("elsewhere " + std::to_string(k));
            desk.moveToDesktop(w, 1);
            away.push_back(w);
        }
        list = std::make_unique<x11::X11WindowList>(desk.display());
        capture = std::make_unique<x11::X11Capture>(desk.display());
        tree = makeAtspiTree();
        // The GTK process registers on the accessibility bus a moment after it maps.
        const auto until = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() < until) {
            auto l = list->windows();
            const ListedWindow* last = nullptr;
            for (const auto& w : l ? *l : std::vector<ListedWindow>{})
                if (w.windowID == away.back()) last = &w;
            if (last &&
                !AXText::allText(*tree, static_cast<int>(last->pid), last->title, last->frame).empty())
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    }
};

Desk& desk() {
    static Desk d;
    return d;
}

struct Result {
    double seconds = 0;
    std::size_t covered = 0, offscreen = 0, lines = 0;
    double firstCovered = 0, tenthCovered = 0;  // seconds; 0 when none was read afresh
    OtherWindows::Readings coveredReadings;
};

std::vector<std::string> wordsOf(std::string_view text) {
    std::vector<std::string> out;
    std::string word;
    for (char c : text) {
        if (c == ' ' || c == '\n' || c == '\t') {
            if (!word.empty()) out.push_back(std::move(word));
            word.clear();
        } else {
            word += c;
        }
    }
    if (!word.empty()) out.push_back(std::move(word));
    return out;
}

int occurrences(std::string_view text, std::string_view word) {
    int n = 0;
    for (std::size_t at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) ++n;
    return n;
}

// How well the covered terminals were read, against the text they show: the share of their words
// read exactly, and what a search for each of the 21 words finds in them (windows with a match,
// occurrences counted) against what it should. Readings of other windows are ignored.
void reportRecall(benchmark::State& state, const std::vector<std::uint32_t>& terminals,
                  const OtherWindows::Readings& readings) {
    std::size_t words = 0, wordsRead = 0;
    int windowsExpected = 0, windowsFound = 0, windowsWrong = 0, hitsExpected = 0, hitsFound = 0;
    std::map<std::uint32_t, int> terminalOf;
    for (std::size_t k = 0; k < terminals.size(); ++k) terminalOf[terminals[k]] = int(k);
    OtherWindows::Readings read;
    for (const auto& r : readings) {
        auto t = terminalOf.find(r->windowID);
        if (t == terminalOf.end()) continue;
        read.push_back(r);
        std::multiset<std::string> seen;
        for (const std::string& line : r->lines)
            for (std::string& w : wordsOf(line)) seen.insert(std::move(w));
        for (const std::string& w : wordsOf(textOfTerminal(t->second))) {
            ++words;
            if (auto it = seen.find(w); it != seen.end()) {
                ++wordsRead;
                seen.erase(it);
            }
        }
    }
    for (std::size_t k = 0; k < terminals.size(); ++k)
        if (!std::any_of(read.begin(), read.end(),
                         [&](const auto& r) { return r->windowID == terminals[k]; }))
            words += wordsOf(textOfTerminal(int(k))).size();
    for (const char* word : kWords) {
        for (std::size_t k = 0; k < terminals.size(); ++k) {
            const int n = occurrences(textOfTerminal(int(k)), word);
            windowsExpected += n > 0;
            hitsExpected += n;
        }
        for (const OffscreenMatch& m : OtherWindows::find(word, read, {}, MatchOptions{})) {
            const int k = terminalOf.at(m.window->windowID);
            const int n = occurrences(textOfTerminal(k), word);
            (n > 0 ? windowsFound : windowsWrong) += 1;
            hitsFound += std::min(n, m.count);
            if (m.count != n) {
                std::fprintf(stderr, "terminal %d: \"%s\" %d times, found %d\n", k, word, n, m.count);
                const std::string truth = textOfTerminal(k);
                for (const std::string& line : m.window->lines)
                    if (line.find(word) == std::string::npos && truth.find(line) == std::string::npos)
                        std::fprintf(stderr, "  read as: %s\n", line.c_str());
            }
        }
    }
    state.counters["word_recall"] = words ? double(wordsRead) / double(words) : 0;
    state.counters["match_windows"] = windowsFound;
    state.counters["match_windows_expected"] = windowsExpected;
    state.counters["match_windows_wrong"] = windowsWrong;
    state.counters["match_hits"] = hitsFound;
    state.counters["match_hits_expected"] = hitsExpected;
}

// Both inventories started together, as a session does; the wall time until the last one ends.
Result bothInventories(OtherWindows& windows) {
    std::promise<OtherWindows::Readings> offscreen, covered;
    const auto start = Clock::now();
    windows.collect([&](OtherWindows::Readings r) { offscreen.set_value(std::move(r)); });
    // When the first and the tenth fresh covered reading were handed over (the list shows them).
    std::atomic<double> first{0}, tenth{0};
    auto since = [start] { return std::chrono::duration<double>(Clock::now() - start).count(); };
    windows.collectCovered(
        0.3, [&](OtherWindows::Readings r) { covered.set_value(std::move(r)); }, {},
        [&](const OtherWindows::Readings& r) {
            if (first == 0) first = since();
            if (tenth == 0 && r.size() >= 10) tenth = since();
        });
    auto c = covered.get_future().get();
    auto o = offscreen.get_future().get();
    Result r;
    r.seconds = since();
    r.firstCovered = first;
    r.tenthCovered = tenth;
    r.covered = c.size();
    r.offscreen = o.size();
    for (const auto& w : c) r.lines += w->lines.size();
    for (const auto& w : o) r.lines += w->lines.size();
    r.coveredReadings = std::move(c);
    return r;
}

void report(benchmark::State& state, const Result& r) {
    state.SetIterationTime(r.seconds);
    state.counters["covered"] = static_cast<double>(r.covered);
    state.counters["offscreen"] = static_cast<double>(r.offscreen);
    state.counters["lines"] = static_cast<double>(r.lines);
    state.counters["first_covered_s"] = r.firstCovered;
    state.counters["tenth_covered_s"] = r.tenthCovered;
}

// A first session: nothing cached, recognition's pixel cache empty.
void BM_BothInventoriesCold(benchmark::State& state) {
    Desk& d = desk();
    for (auto _ : state) {
        auto ocr = makeOCR();
        ocr->warmUp();
        TextPort text(*ocr, d.tree);
        OtherWindows windows(d.list.get(), &text);
        Result r = bothInventories(windows);
        report(state, r);
        reportRecall(state, d.covered, r.coveredReadings);
    }
}
BENCHMARK(BM_BothInventoriesCold)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Each inventory alone, cold, with the process's CPU time as a counter. For the covered one, where
// that time goes: the engine's CPU-seconds split into first readings and enlarged second readings,
// the rest of the process's CPU (window list, pictures, hashes, cuts, threads), how busy the
// workers were, and when the first piece started.
void BM_OneInventoryCold(benchmark::State& state) {
    const bool covered = state.range(0) != 0;
    Desk& d = desk();
    for (auto _ : state) {
        auto engine = std::make_shared<CountingEngine>();
        OCR::Options o;
        o.threads = std::min(8u, std::max(2u, usableCores()));
        o.layout = OCR::Layout::regions;
        OCR ocr(engine, o);
        ocr.warmUp();
        engine->reset();
        TextPort text(ocr, d.tree);
        OtherWindows windows(d.list.get(), &text);
        std::promise<OtherWindows::Readings> done;
        const double cpu = processSeconds();
        const auto start = Clock::now();
        if (covered)
            windows.collectCovered(0.3, [&](OtherWindows::Readings r) { done.set_value(std::move(r)); });
        else
            windows.collect([&](OtherWindows::Readings r) { done.set_value(std::move(r)); });
        auto r = done.get_future().get();
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        const double process = processSeconds() - cpu;
        state.SetIterationTime(wall);
        state.counters["cpu_s"] = process;
        state.counters["read"] = static_cast<double>(r.size());
        if (!covered) continue;
        const CountingEngine::Kind first = engine->first(), again = engine->again();
        state.counters["first_reading_cpu_s"] = first.cpu;
        state.counters["first_reading_calls"] = first.calls;
        state.counters["first_reading_lines"] = double(first.lines);
        state.counters["second_reading_cpu_s"] = again.cpu;
        state.counters["second_reading_calls"] = again.calls;
        state.counters["second_reading_rows"] = double(again.rows);
        state.counters["other_cpu_s"] = process - first.cpu - again.cpu;
        state.counters["workers_busy"] = (first.cpu + again.cpu) / (wall * o.threads);
        if (auto s = engine->started())
            state.counters["first_piece_s"] = std::chrono::duration<double>(*s - start).count();
        reportRecall(state, d.covered, r);
    }
}
BENCHMARK(BM_OneInventoryCold)
    ->ArgName("covered")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Diagnostics: one covered terminal recognised on one worker, and all 20 one after the other on one
// worker (what four workers would need at the least, times four); the 40 windows of the GTK process
// read through accessibility one after the other and three at a time.
void BM_OneWindowCosts(benchmark::State& state) {
    Desk& d = desk();
    auto list = d.list->windows();
    std::vector<ListedWindow> away;
    for (const auto& w : *list)
        for (auto id : d.away)
            if (w.windowID == id) away.push_back(w);
    auto picture = d.list->picture(d.covered.front());
    for (auto _ : state) {
        OCR::Options o;
        o.threads = 1;
        o.layout = OCR::Layout::regions;
        OCR ocr(std::make_shared<TesseractEngine>(), o);
        ocr.warmUp();
        // As one picture in one band, taken for twice its size (the former way), and by region at its
        // own scale (the way the inventory reads it).
        auto start = Clock::now();
        auto lines = ocr.recognizeDetailed(*picture->image, ScreenInfo{0, Rect{0, 0, 1, 1}, 2, 0}, 1);
        state.counters["band_s"] = std::chrono::duration<double>(Clock::now() - start).count();
        state.counters["band_lines"] = double(lines.size());
        start = Clock::now();
        lines = ocr.recognizeDetailed(*picture->image, ScreenInfo{0, Rect{0, 0, 1, 1}, 1, 0}, 1);
        state.counters["regions_s"] = std::chrono::duration<double>(Clock::now() - start).count();
        state.counters["regions_lines"] = double(lines.size());
        {
            auto engine = std::make_shared<CountingEngine>();
            OCR one(engine, o);
            one.warmUp();
            engine->reset();
            std::size_t all = 0;
            for (std::uint32_t w : d.covered) {
                auto p = d.list->picture(w);
                if (p && p->image)
                    all += one.recognizeDetailed(*p->image, ScreenInfo{0, Rect{0, 0, 1, 1}, 1, 0}, 1).size();
            }
            state.counters["all_serial_cpu_s"] = engine->first().cpu + engine->again().cpu;
            state.counters["all_serial_second_cpu_s"] = engine->again().cpu;
            state.counters["all_serial_lines"] = double(all);
        }
        state.counters["picture_w"] = picture->image->width;
        state.counters["picture_h"] = picture->image->height;
        start = Clock::now();
        int ok = 0;
        for (const auto& w : away) ok += !AXText::allText(*d.tree, int(w.pid), w.title, w.frame).empty();
        state.counters["ax_serial_s"] = std::chrono::duration<double>(Clock::now() - start).count();
        state.counters["ax_serial_ok"] = ok;
        start = Clock::now();
        std::atomic<int> ok3{0};
        std::atomic<std::size_t> next{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 3; ++t)
            threads.emplace_back([&] {
                for (std::size_t i; (i = next++) < away.size();)
                    ok3 += !AXText::allText(*d.tree, int(away[i].pid), away[i].title, away[i].frame).empty();
            });
        for (auto& t : threads) t.join();
        state.counters["ax_three_s"] = std::chrono::duration<double>(Clock::now() - start).count();
        state.counters["ax_three_ok"] = ok3.load();
        state.SetIterationTime(1);
    }
}
BENCHMARK(BM_OneWindowCosts)->UseManualTime()->Iterations(1);

// A second session `age` seconds after the first one: readings younger than their reuse age are
// taken as they are; covered windows pictured again are found unchanged by what the inventory kept
// of their recognition. With `fresh`, the second session has a fresh recognition service, so that
// only what the inventory kept can serve (as after recognition's own cache dropped them).
void BM_SecondSession(benchmark::State& state) {
    Desk& d = desk();
    const double age = static_cast<double>(state.range(0));
    const bool freshRecognition = state.range(1) != 0;
    for (auto _ : state) {
        auto ocr = makeOCR();
        ocr->warmUp();
        TextPort text(*ocr, d.tree);
        double offset = 0;
        OtherWindows windows(d.list.get(), &text, {}, [&offset] {
            return std::chrono::duration<double>(Clock::now().time_since_epoch()).count() + offset;
        });
        bothInventories(windows);
        std::unique_ptr<OCR> fresh;
        std::optional<TextPort> freshText;
        if (freshRecognition) {
            fresh = makeOCR();
            fresh->warmUp();
            freshText.emplace(*fresh, d.tree);
            windows.setPorts(d.list.get(), &*freshText);
        }
        offset = age;
        OCR& used = fresh ? *fresh : *ocr;
        const std::size_t recognisedBefore = used.cacheStats().misses;
        Result r = bothInventories(windows);
        report(state, r);
        reportRecall(state, d.covered, r.coveredReadings);
        // Pieces the engine read in the second session (none when nothing covered changed).
        state.counters["recognised"] = double(used.cacheStats().misses - recognisedBefore);
    }
}
BENCHMARK(BM_SecondSession)
    ->ArgNames({"age", "fresh"})
    ->Args({5, 0})
    ->Args({30, 0})
    ->Args({61, 0})
    ->Args({30, 1})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The visible screen's passes of the left monitor: alone, with the inventories started at the same
// moment, and with the inventories started when the quick result is in (what the session does).
// The iteration time is the quick pass (the first highlight); the detailed pass and the
// inventories' end are counters, all in seconds from the start.
void BM_FirstHighlight(benchmark::State& state) {
    enum { alone, together, afterQuick };
    const int mode = static_cast<int>(state.range(0));
    Desk& d = desk();
    auto content = d.capture->shareableContent();
    if (!content || (*content)->displays.empty()) {
        state.SkipWithError("no display to capture");
        return;
    }
    const ShareableDisplay display = (*content)->displays.front();
    const ScreenInfo screen{0, Rect{0, 0, display.pixels.width, display.pixels.height}, 1, display.displayID};
    for (auto _ : state) {
        auto ocr = makeOCR();
        ocr->warmUp();
        TextPort text(*ocr, d.tree);
        OtherWindows windows(d.list.get(), &text);
        std::promise<void> offscreenDone, coveredDone;
        std::atomic<double> inventoriesEnd{0};
        const auto start = Clock::now();
        auto since = [start] { return std::chrono::duration<double>(Clock::now() - start).count(); };
        std::atomic<int> left{2};
        auto startInventories = [&] {
            windows.collect([&](OtherWindows::Readings) {
                if (--left == 0) inventoriesEnd = since();
                offscreenDone.set_value();
            });
            windows.collectCovered(0.3, [&](OtherWindows::Readings) {
                if (--left == 0) inventoriesEnd = since();
                coveredDone.set_value();
            });
        };
        auto image = d.capture->captureImage(
            ContentFilter{display, {}, {}},
            CaptureConfiguration{int(display.pixels.width), int(display.pixels.height)});
        if (!image) {
            state.SkipWithError("capture failed");
            return;
        }
        if (mode == together) startInventories();
        double quick = 0, detailed = 0;
        std::thread detailedPass([&] {
            ocr->recognizeDetailed(**image, screen, 4);
            detailed = since();
        });
        ocr->recognize(**image, screen);
        quick = since();
        if (mode == afterQuick) startInventories();
        detailedPass.join();
        if (mode != alone) {
            offscreenDone.get_future().wait();
            coveredDone.get_future().wait();
        }
        state.SetIterationTime(quick);
        state.counters["detailed_s"] = detailed;
        state.counters["inventories_s"] = inventoriesEnd.load();
    }
}
BENCHMARK(BM_FirstHighlight)
    ->ArgName("mode")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
