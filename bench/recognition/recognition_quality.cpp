// The recognition-quality benchmark: for every fixture (NAME.png with its ground truth NAME.json),
// word recall and precision of the quick and the detailed pass, their wall times when both run at
// the same time (as a scan does), the time of a repeated scan of the same image, and the resident
// memory of the warm pool. With --baseline, also Tesseract's own default run ("tesseract IMAGE -")
// on one core, whose recall counts words by text alone (it gives no positions). With --overlay
// undo, every image is first shown as a wlroots compositor's screen copy has it while the search's
// overlay is up, and taken out again as the capture there does (--overlay raw: not taken out).
//
//   taskset -c 0-3 bench_recognition --threads 4 [--fixtures DIR] [--baseline] [--overlay undo|raw]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "overlay_scene.h"
#include "screen/ocr.h"
#include "screen/tesseract/image_file.h"
#include "screen/tesseract/tesseract_engine.h"
#include "text/fold.h"
#include "text/matcher.h"

namespace fs = std::filesystem;
using namespace zendrik;

namespace {

// One ground-truth word. main converts its box from the fixture's top-left pixels, so that measure
// can compare it directly with the boxes of recognised lines.
struct Word {
    std::string text;
    Rect box;  // global points, origin bottom-left
};

struct Quality {
    double recall = 0;
    double precision = 0;
    std::size_t found = 0, total = 0;
};

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// CPU-seconds of the whole process (every thread, user and system) so far.
double cpuSeconds() {
    // RUSAGE_SELF leaves out child processes, so a tesseractDefault run does not show up here;
    // that function gets the child's usage from wait4.
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Takes its argument by value because it sorts it, and the callers still need their own vector.
// With an even count it averages the middle two: {1, 2, 4, 9} gives 3.
double median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string range(const std::vector<double>& v) {
    if (v.empty()) return "-";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f-%.2f", *std::min_element(v.begin(), v.end()),
                  *std::max_element(v.begin(), v.end()));
    return text;
}

// Reads one number from the kernel's status file. The key includes its colon and must start the
// line; atol then skips the blanks and stops before the unit. "Threads:" has no unit, so its value
// is a plain count. A key that is not there gives 0.
long statusKb(const char* key) {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line)) {
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
    }
    return 0;
}

// Accepts a match when its centre lies in the true box grown by a quarter of the word's height on
// each side (3 points for a height of 12), or when the match covers the word's centre. The second
// test lets a much wider match through, such as the box of a whole line.
bool near(const Rect& match, const Rect& truth) {
    const Rect grown = truth.insetBy(-truth.height * 0.25, -truth.height * 0.25);
    return grown.contains(Point{match.midX(), match.midY()}) ||
           match.contains(Point{truth.midX(), truth.midY()});
}

// Strips ASCII characters other than letters and digits from both ends: "(Größe)," becomes
// "Größe", and "--" becomes empty. Bytes from 128 up are kept, so a UTF-8 letter at an edge is not
// cut apart. The bytes pass as unsigned char because isalnum is undefined for negative values.
std::string trimPunctuation(const std::string& s) {
    auto isEdge = [](unsigned char c) { return c < 128 && !std::isalnum(c); };
    std::size_t a = 0, b = s.size();
    while (a < b && isEdge(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && isEdge(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

// Splits at white space and drops what is empty after trimming, so "Open - (file)" gives "Open"
// and "file". A lone dash thus does not count as a recognised word in the precision.
std::vector<std::string> tokens(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string t;
    while (in >> t) {
        t = trimPunctuation(t);
        if (!t.empty()) out.push_back(t);
    }
    return out;
}

// A ground-truth word counts when the matcher finds it in a line at the word's place; a
// recognised word is correct when its text folds to that of a ground-truth word at its place.
bool showMissed = false;

// Works in two passes over the same lines: first from each true word to the lines, for recall,
// then from each recognised token to the true words, for precision. Both need lines and truth in
// the same global points.
Quality measure(const std::vector<TextLinePtr>& lines, const std::vector<Word>& truth) {
    Quality q;
    q.total = truth.size();
    for (const Word& w : truth) {
        bool hit = false;
        for (const auto& line : lines) {
            // Skips lines away from the word before the costlier matching. The 4 points of margin
            // keep lines whose box is slightly too tight or shifted.
            if (!line->box().insetBy(-4, -4).intersects(w.box)) continue;
            for (const CharRange& r : Matcher::ranges(w.text, line->text(), true, MatchOptions{})) {
                // When the line has no box for this range of characters, its whole box stands in,
                // and near() then still accepts it if it covers the word's centre.
                const Rect box =
                    line->box(static_cast<std::ptrdiff_t>(r.start), static_cast<std::ptrdiff_t>(r.end))
                        .value_or(line->box());
                if (near(box, w.box)) {
                    hit = true;
                    break;
                }
            }
            if (hit) break;
        }
        q.found += hit;
        if (!hit && showMissed) {
            std::fprintf(stderr, "  missed \"%s\" at %.0f,%.0f\n", w.text.c_str(), w.box.x, w.box.y);
        }
    }
    std::size_t recognised = 0, correct = 0;
    for (const auto& line : lines) {
        for (const std::string& t : tokens(line->text())) {
            ++recognised;
            // Folding both sides to the lookalike form means that characters which fold alike do
            // not count as errors. The token is folded once, outside the loop over the true words.
            const auto folded = Fold::fold(t, Fold::Form::lookalike);
            for (const Word& w : truth) {
                if (line->box().insetBy(-4, -4).intersects(w.box) &&
                    Fold::fold(w.text, Fold::Form::lookalike) == folded) {
                    ++correct;
                    break;
                }
            }
        }
    }
    // An empty side counts as perfect instead of dividing by zero: a fixture without words has
    // recall 1, and a pass that recognises nothing has precision 1. Read the two together, since
    // an empty result scores 0 and 1 on a fixture with words.
    q.recall = q.total ? double(q.found) / q.total : 1;
    q.precision = recognised ? double(correct) / recognised : 1;
    return q;
}

struct PeerRun {
    std::string text;
    double wall = 0;
    double cpu = 0;
};

// Runs `tesseract IMAGE -` with one OpenMP thread; its standard output, wall time and CPU-seconds.
PeerRun tesseractDefault(const std::string& image) {
    int fds[2];
    // Without a pipe there is nothing to run: the empty result shows as zero times and, for a
    // fixture with words, recall 0.
    if (pipe(fds) != 0) return {};
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        // The child writes its text into the pipe as standard output. The original descriptors are
        // closed after the copy, so that descriptor 1 is its one remaining write end.
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        const int devnull = open("/dev/null", O_WRONLY);
        if (devnull >= 0) dup2(devnull, 2);
        setenv("OMP_THREAD_LIMIT", "1", 1);
        // execlp returns only when it fails, for example when tesseract is not installed. _exit
        // then ends the child without flushing the stdio buffers it copied from the parent, which
        // would print parts of the table twice.
        execlp("tesseract", "tesseract", image.c_str(), "-", static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent must close its own write end, or the read loop below would never see the end of
    // the output.
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    rusage u{};
    // Waits after the pipe is drained: a child with more output than the pipe holds would block in
    // its write while the parent waited for it. wait4 also gives the usage of this one child.
    wait4(pid, &status, 0, &u);
    const double cpu =
        u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    return {out, seconds(start, std::chrono::steady_clock::now()), cpu};
}

// Compares the texts as a bag of folded words, regardless of position. Each recognised token can
// be used up once, so "tab tab" against three true words "tab" finds 2 of 3. An empty truth gives
// 1, as in measure.
double bagRecall(const std::string& text, const std::vector<Word>& truth) {
    std::map<std::vector<std::uint32_t>, int> bag;
    for (const std::string& t : tokens(text)) ++bag[Fold::fold(t, Fold::Form::lookalike)];
    std::size_t found = 0;
    for (const Word& w : truth) {
        auto it = bag.find(Fold::fold(w.text, Fold::Form::lookalike));
        if (it != bag.end() && it->second > 0) {
            --it->second;
            ++found;
        }
    }
    return truth.empty() ? 1 : double(found) / truth.size();
}

}  // namespace

int main(int argc, char** argv) {
    unsigned threads = 4;
    std::string folder = ZENDRIK_OCR_FIXTURES;
    bool baseline = false;
    bool alone = false;
    unsigned split = 1;
    unsigned repeat = 1;
    std::string languages = "deu+eng";
    OCR::Layout layout = OCR::Layout::regions;
    // The defaults come from OCR::Options itself, so a run without these flags measures what the
    // library does by default.
    double smallText = OCR::Options{}.smallTextBelow;
    float doubt = OCR::Options{}.doubtfulBelow;
    double piece = OCR::Options{}.pieceHeight;
    std::string overlay;
    // A flag that lacks its value fails the i + 1 < argc test and falls through to the usage text,
    // as an unknown flag does. Counts that are not numbers come out of atoi as 0 and are raised to
    // 1.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--threads" && i + 1 < argc) {
            threads = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
        } else if (a == "--fixtures" && i + 1 < argc) {
            folder = argv[++i];
        } else if (a == "--baseline") {
            baseline = true;
        } else if (a == "--split" && i + 1 < argc) {
            split = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
        } else if (a == "--repeat" && i + 1 < argc) {
            repeat = static_cast<unsigned>(std::max(1, std::atoi(argv[++i])));
        } else if (a == "--languages" && i + 1 < argc) {
            languages = argv[++i];
        } else if (a == "--missed") {
            showMissed = true;
        } else if (a == "--bands") {
            layout = OCR::Layout::bands;
        } else if (a == "--small" && i + 1 < argc) {
            smallText = std::atof(argv[++i]);
        } else if (a == "--doubt" && i + 1 < argc) {
            doubt = static_cast<float>(std::atof(argv[++i]));
        } else if (a == "--piece" && i + 1 < argc) {
            piece = std::max(10.0, std::atof(argv[++i]));
        } else if (a == "--alone") {
            alone = true;
        } else if (a == "--overlay" && i + 1 < argc &&
                   (std::string(argv[i + 1]) == "undo" || std::string(argv[i + 1]) == "raw")) {
            overlay = argv[++i];
        } else {
            std::cerr
                << "usage: bench_recognition [--threads N] [--fixtures DIR] [--baseline] [--alone] "
                   "[--split N] [--repeat N] [--languages deu+eng] [--bands] [--small PT] [--doubt CONF] "
                   "[--piece PT] [--overlay undo|raw]\n";
            return 2;
        }
    }

    std::vector<fs::path> fixtures;
    for (const auto& e : fs::directory_iterator(folder)) {
        if (e.path().extension() == ".json") fixtures.push_back(e.path());
    }
    // A directory is listed in no fixed order; sorting keeps the rows of two runs comparable.
    std::sort(fixtures.begin(), fixtures.end());

    TesseractEngine::Options engineOptions;
    engineOptions.languages = languages;
    auto engine = std::make_shared<TesseractEngine>(engineOptions);
    // The clock starts after the engine object is made, so the warm-up time covers building the
    // OCR and warming its workers, but not the engine's constructor.
    const auto warmStart = std::chrono::steady_clock::now();
    OCR::Options options;
    options.threads = threads;
    options.detailedSplit = split;
    options.layout = layout;
    options.smallTextBelow = smallText;
    options.doubtfulBelow = doubt;
    options.pieceHeight = piece;
    auto ocr = std::make_unique<OCR>(engine, options);
    ocr->warmUp();
    const double warm = seconds(warmStart, std::chrono::steady_clock::now());
    const long warmRss = statusKb("VmRSS:");

    std::printf("threads %u, warm-up %.2f s, resident after warm-up %.0f MB\n\n", threads, warm,
                warmRss / 1024.0);
    std::printf(
        "| fixture | quick s | detailed s | both CPU s | repeat ms | quick recall | quick precision | "
        "detailed recall | "
        "detailed precision |%s\n",
        (std::string(alone ? " quick alone s | quick CPU s | detailed alone s | detailed CPU s |" : "") +
         (baseline ? " tesseract - s | tesseract - CPU s | tesseract - recall (text only) |" : ""))
            .c_str());
    std::printf("|---|---|---|---|---|---|---|---|---|%s%s\n", alone ? "---|---|---|---|" : "",
                baseline ? "---|---|---|" : "");
    std::string ranges;
    for (const fs::path& json : fixtures) {
        std::ifstream in(json);
        // With exceptions turned off, a broken file gives a discarded value, and that fixture is
        // skipped without a message. An unreadable image, in contrast, is reported below.
        const auto doc = nlohmann::json::parse(in, nullptr, false);
        if (doc.is_discarded()) continue;
        const fs::path png = json.parent_path() / doc.value("image", json.stem().string() + ".png");
        std::string error;
        auto image = readImageFile(png.string(), &error);
        if (!image) {
            std::cerr << png << ": " << error << "\n";
            continue;
        }
        const double scale = doc.value("scale", 1.0);
        // The scale is pixels per point: an image 2880 pixels wide at scale 2 is a screen 1440
        // points wide. Boxes and lines are compared in these points.
        const ScreenInfo screen{0, Rect{0, 0, image->width / scale, image->height / scale}, scale, 0};
        std::vector<Word> truth;
        for (const auto& w : doc["words"]) {
            const auto& b = w["box"];
            // The fixture's box is x, y, width, height in pixels from the top left. At scale 2 on
            // an image 1800 pixels high, {200, 100, 80, 24} becomes {100, 50, 40, 12} in points,
            // and after the flip its y is 900 - 50 - 12 = 838.
            const Rect px{b[0].get<double>(), b[1].get<double>(), b[2].get<double>(), b[3].get<double>()};
            truth.push_back({w["text"].get<std::string>(),
                             flipY(Rect{px.x / scale, px.y / scale, px.width / scale, px.height / scale},
                                   screen.frame.height)});
        }
        if (!overlay.empty()) {
            std::vector<Rect> words;
            // underOverlay expects top-left points, so the boxes are flipped back with the same
            // screen height.
            for (const Word& w : truth) words.push_back(flipY(w.box, screen.frame.height));
            *image = bench::underOverlay(*image, words, scale, overlay == "undo");
        }

        // Each timed run gets a fresh cache. A new OCR has new worker threads, each of which builds
        // its engine on first use: warm them up outside the timed runs.
        std::vector<TextLinePtr> quick, detailed;
        std::vector<double> quickTimes, detailedTimes, bothCpu;
        for (unsigned run = 0; run < repeat; ++run) {
            ocr = std::make_unique<OCR>(engine, options);
            ocr->warmUp();
            double quickTime = 0, detailedTime = 0;
            const double cpu0 = cpuSeconds();
            const auto start = std::chrono::steady_clock::now();
            // Both threads measure from the same start, so each time includes the competition for
            // the cores. Their results and times may be read only after the joins; with several
            // runs, the lines of the last one are kept for the quality figures.
            std::thread q([&] {
                quick = ocr->recognize(*image, screen);
                quickTime = seconds(start, std::chrono::steady_clock::now());
            });
            std::thread d([&] {
                detailed = ocr->recognizeDetailed(*image, screen);
                detailedTime = seconds(start, std::chrono::steady_clock::now());
            });
            q.join();
            d.join();
            bothCpu.push_back(cpuSeconds() - cpu0);
            quickTimes.push_back(quickTime);
            detailedTimes.push_back(detailedTime);
        }
        // Uses the OCR of the last run on purpose: it has just seen this image in both passes, so
        // this measures the repeated scan. A fresh instance here would measure full recognition
        // again.
        const auto again = std::chrono::steady_clock::now();
        ocr->recognize(*image, screen);
        ocr->recognizeDetailed(*image, screen);
        const double repeatSeconds = seconds(again, std::chrono::steady_clock::now());

        if (showMissed) std::fprintf(stderr, "%s quick:\n", json.stem().c_str());
        const Quality qq = measure(quick, truth);
        if (showMissed) std::fprintf(stderr, "%s detailed:\n", json.stem().c_str());
        const Quality dq = measure(detailed, truth);
        std::printf("| %s | %.2f | %.2f | %.2f | %.0f | %.3f | %.3f | %.3f | %.3f |", json.stem().c_str(),
                    median(quickTimes), median(detailedTimes), median(bothCpu), repeatSeconds * 1000,
                    qq.recall, qq.precision, dq.recall, dq.precision);
        // Index 0 is the quick pass and index 1 the detailed one. Each is run without the other
        // and on a fresh, warmed OCR, so the difference from the times above shows what running
        // together costs.
        std::vector<double> aloneTimes[2], aloneCpu[2];
        if (alone) {
            for (int pass = 0; pass < 2; ++pass) {
                for (unsigned run = 0; run < repeat; ++run) {
                    ocr = std::make_unique<OCR>(engine, options);
                    ocr->warmUp();
                    const double c0 = cpuSeconds();
                    const auto t0 = std::chrono::steady_clock::now();
                    if (pass == 0) {
                        ocr->recognize(*image, screen);
                    } else {
                        ocr->recognizeDetailed(*image, screen);
                    }
                    aloneTimes[pass].push_back(seconds(t0, std::chrono::steady_clock::now()));
                    aloneCpu[pass].push_back(cpuSeconds() - c0);
                }
                std::printf(" %.2f | %.2f |", median(aloneTimes[pass]), median(aloneCpu[pass]));
            }
        }
        if (baseline) {
            // The other program starts anew for each fixture, so its times include process start
            // and reading the image, whereas the passes above start warm with the image in memory.
            const PeerRun peer = tesseractDefault(png.string());
            std::printf(" %.2f | %.2f | %.3f |", peer.wall, peer.cpu, bagRecall(peer.text, truth));
        }
        std::printf("\n");
        // The table has room for medians only, so the spread of several runs is gathered here and
        // printed below it.
        if (repeat > 1) {
            ranges += "  " + json.stem().string() + ": quick " + range(quickTimes) + ", detailed " +
                      range(detailedTimes);
            if (alone)
                ranges +=
                    ", quick alone " + range(aloneTimes[0]) + ", detailed alone " + range(aloneTimes[1]);
            ranges += "\n";
        }
        // Output to a file or pipe is buffered in full; flushing after each row shows the progress
        // of a long run and keeps finished rows if it is stopped.
        std::fflush(stdout);
    }
    if (!ranges.empty()) std::printf("\nmedians of %u runs; ranges (s):\n%s", repeat, ranges.c_str());
    // The peak covers the whole process so far, test images included. The last OCR is still alive
    // here, so its worker threads are in the count.
    std::printf("\npeak resident %.0f MB, %ld threads\n", statusKb("VmHWM:") / 1024.0, statusKb("Threads:"));
    return 0;
}
