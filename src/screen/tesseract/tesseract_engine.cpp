#include "screen/tesseract/tesseract_engine.h"

#include <leptonica/allheaders.h>
#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include "base/log.h"

namespace zendrik {
namespace {

struct PixDeleter {
    void operator()(PIX* p) const { pixDestroy(&p); }
};
using PixPtr = std::unique_ptr<PIX, PixDeleter>;

struct TextDeleter {
    void operator()(char* p) const { delete[] p; }
};
using TextPtr = std::unique_ptr<char, TextDeleter>;

std::atomic<std::uint64_t> nextEngineId{1};

PixPtr toPix(const GrayImage& image) {
    PixPtr pix(pixCreate(image.width, image.height, 8));
    if (!pix) return nullptr;
    l_uint32* data = pixGetData(pix.get());
    const int wpl = pixGetWpl(pix.get());
    for (int y = 0; y < image.height; ++y) {
        l_uint32* line = data + static_cast<std::ptrdiff_t>(y) * wpl;
        const std::uint8_t* src = image.pixels.data() + static_cast<std::size_t>(y) * image.width;
        for (int x = 0; x < image.width; ++x) SET_DATA_BYTE(line, x, src[x]);
    }
    return pix;
}

}  // namespace

// A thread's engine. Its owner thread holds `use` while it recognises; a rest takes it to build
// the engine again or let it go while the owner is not recognising.
struct TesseractEngine::ThreadEngine {
    std::mutex use;
    std::unique_ptr<tesseract::TessBaseAPI> api;  // null before it is built and after a rest
    bool failed = false;                          // could not be built: never tried again
    bool used = false;                            // has recognised something since it was built
};

TesseractEngine::TesseractEngine() : TesseractEngine(Options{}) {}
TesseractEngine::TesseractEngine(Options options) : options_(std::move(options)), id_(nextEngineId++) {}

void TesseractEngine::limitOpenMPThreads() {
    // With no level of parallel regions allowed to be active, every parallel region the engine
    // enters on this thread runs on this thread alone, as OMP_THREAD_LIMIT=1 would have it, without
    // restarting the process to put that into the environment before the OpenMP runtime loads. The
    // setting belongs to the calling thread.
    omp_set_max_active_levels(0);
}
TesseractEngine::~TesseractEngine() = default;

namespace {
// The engines of the calling thread, by TesseractEngine. They go with their thread; the
// TesseractEngine knows them only weakly, to rest them.
std::map<std::uint64_t, std::shared_ptr<TesseractEngine::ThreadEngine>>& threadEngines() {
    thread_local std::map<std::uint64_t, std::shared_ptr<TesseractEngine::ThreadEngine>> engines;
    return engines;
}
}  // namespace

std::shared_ptr<TesseractEngine::ThreadEngine> TesseractEngine::threadEngine() {
    auto& slot = threadEngines()[id_];
    if (!slot) {
        // Set on the thread that recognises, before its engine is first built (a rest may build it
        // again on another thread; the setting stays with this one).
        limitOpenMPThreads();
        slot = std::make_shared<ThreadEngine>();
        std::lock_guard lock(enginesMutex_);
        std::erase_if(engines_, [](const std::weak_ptr<ThreadEngine>& e) { return e.expired(); });
        engines_.push_back(slot);
    }
    return slot;
}

bool TesseractEngine::build(ThreadEngine& engine) {
    if (engine.api || engine.failed) return engine.api != nullptr;
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    // Dictionaries are init-only parameters; recognition keeps exactly what it reads.
    const std::vector<std::string> names{"load_system_dawg", "load_freq_dawg"};
    const std::vector<std::string> values{"0", "0"};
    const int rc =
        api->Init(options_.dataPath.empty() ? nullptr : options_.dataPath.c_str(), options_.languages.c_str(),
                  tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false);
    if (rc != 0) {
        engine.failed = true;
        if (!reportedFailure_.exchange(true))
            logLine("Zendrik recognition unavailable: Tesseract could not load the languages " +
                    options_.languages);
        return false;
    }
    api->SetPageSegMode(tesseract::PSM_AUTO);
    api->SetVariable("debug_file", "/dev/null");
    // Light text on dark backgrounds is inverted before it gets here; the engine's own retry of
    // every doubtful line inverted would read those lines a second time for nothing.
    api->SetVariable("tessedit_do_invert", "0");
    engine.api = std::move(api);
    engine.used = false;
    return true;
}

void TesseractEngine::prepareThread() {
    auto engine = threadEngine();
    std::lock_guard lock(engine->use);
    (void)build(*engine);
}

void TesseractEngine::releaseThread() {
    threadEngines().erase(id_);
}

void TesseractEngine::rest(unsigned keepReady) {
    // An engine built here must not start OpenMP threads of its own on this thread either.
    limitOpenMPThreads();
    std::vector<std::shared_ptr<ThreadEngine>> engines;
    {
        std::lock_guard lock(enginesMutex_);
        for (const auto& weak : engines_)
            if (auto e = weak.lock()) engines.push_back(std::move(e));
    }
    unsigned ready = 0;
    for (const auto& engine : engines) {
        std::unique_lock lock(engine->use, std::try_to_lock);
        if (!lock) {
            ++ready;  // recognising now: it keeps what it has
            continue;
        }
        if (!engine->api) continue;
        // The old engine goes first, so that the new one is built in the memory it leaves.
        const bool rebuild = ready < keepReady && engine->used;
        if (ready < keepReady && !engine->used) {
            ++ready;  // built afresh and not used since: nothing to give back
            continue;
        }
        engine->api.reset();
        if (rebuild && build(*engine)) ++ready;
    }
}

bool TesseractEngine::isUsable() {
    auto engine = threadEngine();
    std::lock_guard lock(engine->use);
    return build(*engine);
}

std::optional<std::vector<RawLine>> TesseractEngine::recognizeRaw(const GrayImage& image, int enlarge,
                                                                  int* recognizedWidth, int* recognizedHeight,
                                                                  TextLayout layout) {
    if (image.isEmpty() || image.pixels.size() < static_cast<std::size_t>(image.width) * image.height) {
        return std::nullopt;
    }
    const auto engine = threadEngine();
    std::lock_guard lock(engine->use);
    if (!build(*engine)) return std::nullopt;
    engine->used = true;
    PixPtr pix = toPix(image);
    if (!pix) return std::nullopt;
    if (enlarge == 2) {
        // Linear interpolation of the grey levels; the image as it is when that fails.
        if (PixPtr big{pixScaleGray2xLI(pix.get())}) pix = std::move(big);
    }
    const int w = static_cast<int>(pixGetWidth(pix.get()));
    const int h = static_cast<int>(pixGetHeight(pix.get()));
    if (recognizedWidth) *recognizedWidth = w;
    if (recognizedHeight) *recognizedHeight = h;

    tesseract::TessBaseAPI& api = *engine->api;
    // A block skips the page layout analysis, which on a small region (a table, a few labels) tends
    // to drop whole columns as non-text.
    api.SetPageSegMode(layout == TextLayout::block ? tesseract::PSM_SINGLE_BLOCK : tesseract::PSM_AUTO);
    api.SetImage(pix.get());
    api.SetSourceResolution(70);
    // Preparation while idle stops in the middle of an image when the bar opens.
    tesseract::ETEXT_DESC monitor;
    monitor.cancel = [](void* flag, int) { return static_cast<const std::atomic<bool>*>(flag)->load(); };
    monitor.cancel_this = const_cast<std::atomic<bool>*>(recognitionCancel);
    const std::atomic<bool>* cancel = recognitionCancel;
    const int rc = api.Recognize(cancel ? &monitor : nullptr);
    std::vector<RawLine> lines;
    if (rc != 0 || (cancel && cancel->load())) {
        api.Clear();
        return std::nullopt;
    }
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (it && !it->Empty(tesseract::RIL_SYMBOL)) {
        do {
            if (it->Empty(tesseract::RIL_SYMBOL)) continue;
            if (lines.empty() || it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) lines.emplace_back();
            RawLine& line = lines.back();
            if (line.words.empty() || it->IsAtBeginningOf(tesseract::RIL_WORD)) {
                RawWord word;
                it->BoundingBox(tesseract::RIL_WORD, &word.box.left, &word.box.top, &word.box.right,
                                &word.box.bottom);
                word.confidence = it->Confidence(tesseract::RIL_WORD);
                line.words.push_back(std::move(word));
            }
            RawSymbol symbol;
            TextPtr text(it->GetUTF8Text(tesseract::RIL_SYMBOL));
            if (text) symbol.text = text.get();
            it->BoundingBox(tesseract::RIL_SYMBOL, &symbol.box.left, &symbol.box.top, &symbol.box.right,
                            &symbol.box.bottom);
            line.words.back().symbols.push_back(std::move(symbol));
        } while (it->Next(tesseract::RIL_SYMBOL));
    }
    it.reset();
    api.Clear();
    return lines;
}

std::optional<std::vector<Observation>> TesseractEngine::recognize(const GrayImage& image, int enlarge) {
    return recognize(image, enlarge, TextLayout::page);
}

std::optional<std::vector<Observation>> TesseractEngine::recognize(const GrayImage& image, int enlarge,
                                                                   TextLayout layout) {
    int w = 0, h = 0;
    auto raw = recognizeRaw(image, enlarge, &w, &h, layout);
    if (!raw) return std::nullopt;
    return buildObservations(*raw, w, h);
}

}  // namespace zendrik
