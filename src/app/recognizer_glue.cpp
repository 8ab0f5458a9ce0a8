#include <malloc.h>
#include <pthread.h>
#include <sched.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>

#include "app/session_glue.h"
#include "base/log.h"
#include "screen/ocr.h"
#include "screen/ocr_rest.h"
#include "screen/tesseract/tesseract_engine.h"

namespace zendrik::app {

namespace {

// An engine per core the process may use (OCR's default, at most four), not per machine thread;
// each display cut into regions.
OCR::Options recognitionOptions() {
    OCR::Options o;
    o.layout = OCR::Layout::regions;
    return o;
}

// CPU seconds the calling thread has used.
double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The calling thread runs only when no other thread of any process wants a core. An unprivileged
// thread cannot come back from this, so it is done only on the idle queue's own thread.
void runWhenIdle() {
    thread_local bool done = false;
    if (done) return;
    done = true;
    sched_param param{};
    if (const int rc = pthread_setschedparam(pthread_self(), SCHED_IDLE, &param); rc != 0)
        logLine(std::string("Zendrik: background preparation at normal priority: ") + std::strerror(rc));
}

// Quiet time after which the engines give back their scratch memory: longer than the pause between
// a scan's passes and the rescans of a changing screen, short enough that an idle application
// holds only what it needs.
constexpr double kRestAfterSeconds = 2;
// Engines kept built while idle (about 20 MB each); the other workers build theirs (a tenth of a
// second) when a scan gives them work, before they take any, so the first regions go to these.
constexpr unsigned kEnginesKeptReady = 2;

class RecognizerGlue : public TextRecognizer {
  public:
    explicit RecognizerGlue(Scheduler& scheduler)
        : ocr_(std::make_shared<TesseractEngine>(), recognitionOptions()),
          rest_(scheduler, kRestAfterSeconds, [this] {
              // Every engine that read something is built again (a tenth of a second of one core
              // each): the scratch memory it grew to the largest images it read, ten megabytes and
              // more, goes, and with it the heap pages it held.
              ocr_.rest(kEnginesKeptReady);
              malloc_trim(0);
          }) {}
    std::vector<TextLinePtr> recognize(const Image& image, const ScreenInfo& screen) override {
        RestWhenQuiet::Work work(rest_);
        return ocr_.recognize(image, screen);
    }
    std::vector<TextLinePtr> recognizeStreamed(const Image& image, const ScreenInfo& screen,
                                               std::optional<PixelPoint> pointer,
                                               const PartialLines& part) override {
        RestWhenQuiet::Work work(rest_);
        return ocr_.recognizeStreamed(image, screen, pointer, part);
    }
    std::vector<TextLinePtr> recognizeDetailed(const Image& image, const ScreenInfo& screen,
                                               int rows) override {
        RestWhenQuiet::Work work(rest_);
        auto lines = ocr_.recognizeDetailed(image, screen, rows);
        // A scan's end: the engines' scratch memory of this image, freed on every worker's heap, goes
        // back to the system instead of piling up between searches.
        malloc_trim(0);
        return lines;
    }
    std::vector<TextLinePtr> recognizeBand(const Image& image, const ScreenInfo& screen, double top,
                                           double bottom) override {
        RestWhenQuiet::Work work(rest_);
        return ocr_.recognizeBand(image, screen, top, bottom);
    }
    std::vector<TextLinePtr> recognizeBandStreamed(const Image& image, const ScreenInfo& screen, double top,
                                                   double bottom, const PartialLines& part) override {
        return ocr_.recognizeBandStreamed(image, screen, top, bottom, part);
    }
    bool prepare(const Image& image, const ScreenInfo& screen, std::optional<PixelPoint> pointer,
                 const Account& account, const std::atomic<bool>& stop) override {
        runWhenIdle();
        double last = threadCpuSeconds();
        auto spent = [&last] {
            const double now = threadCpuSeconds();
            const double d = now - last;
            last = now;
            return d;
        };
        const bool finished = ocr_.prepare(
            image, screen, pointer,
            [&](const PixelRect& part) {
                return account(spent(), static_cast<double>(part.width) * part.height * 1e-6);
            },
            &stop);
        (void)account(spent(), 0);
        return finished;
    }
    void endPreparation() override {
        ocr_.releaseThread();
        malloc_trim(0);
    }
    void warmUp() { ocr_.warmUp(); }

  private:
    OCR ocr_;
    RestWhenQuiet rest_;  // after ocr_: gone (and its rest finished) before the engines go
};
}  // namespace

std::unique_ptr<TextRecognizer> makeRecognizer(Scheduler& scheduler) {
    // Captures and their prepared copies are megabytes each, made and dropped on every scan. With
    // glibc's default the first one freed raises the threshold for mapping blocks of their own, so
    // later ones come from the heaps of the workers, whose free space is seldom given back: RSS
    // crept up by megabytes a search. A fixed threshold keeps them mapped and returned when freed.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    // The workers' many small allocations (observations, lines) are freed on other threads than
    // made them; fewer heaps leave fewer half-empty pages behind.
    mallopt(M_ARENA_MAX, 2);
    return std::make_unique<RecognizerGlue>(scheduler);
}

void warmUpRecognizer(TextRecognizer& r) {
    if (auto* g = dynamic_cast<RecognizerGlue*>(&r)) g->warmUp();
}

}  // namespace zendrik::app
