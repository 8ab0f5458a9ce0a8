#include "screen/tesseract/tesseract_engine.h"

#include <leptonica/allheaders.h>
#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <cstdlib>
#include <map>
#include <memory>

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

struct TesseractEngine::ThreadEngine {
    tesseract::TessBaseAPI api;
    bool ready = false;
    ~ThreadEngine() { api.End(); }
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
// The engines of the calling thread, by TesseractEngine.
std::map<std::uint64_t, std::unique_ptr<TesseractEngine::ThreadEngine>>& threadEngines() {
    thread_local std::map<std::uint64_t, std::unique_ptr<TesseractEngine::ThreadEngine>> engines;
    return engines;
}
}  // namespace

TesseractEngine::ThreadEngine* TesseractEngine::threadEngine() {
    // One engine per thread and per TesseractEngine, built once. Threads outlive nothing here: the
    // engines go with their thread, or when it lets go of them.
    auto& slot = threadEngines()[id_];
    if (!slot) {
        limitOpenMPThreads();
        slot = std::make_unique<ThreadEngine>();
        // Dictionaries are init-only parameters; recognition keeps exactly what it reads.
        const std::vector<std::string> names{"load_system_dawg", "load_freq_dawg"};
        const std::vector<std::string> values{"0", "0"};
        const int rc = slot->api.Init(options_.dataPath.empty() ? nullptr : options_.dataPath.c_str(),
                                      options_.languages.c_str(), tesseract::OEM_LSTM_ONLY, nullptr, 0,
                                      &names, &values, false);
        if (rc == 0) {
            slot->api.SetPageSegMode(tesseract::PSM_AUTO);
            slot->api.SetVariable("debug_file", "/dev/null");
            // Light text on dark backgrounds is inverted before it gets here; the engine's own retry
            // of every doubtful line inverted would read those lines a second time for nothing.
            slot->api.SetVariable("tessedit_do_invert", "0");
            slot->ready = true;
        } else if (!reportedFailure_.exchange(true)) {
            logLine("Zendrik recognition unavailable: Tesseract could not load the languages " +
                    options_.languages);
        }
    }
    return slot->ready ? slot.get() : nullptr;
}

void TesseractEngine::prepareThread() {
    (void)threadEngine();
}

void TesseractEngine::releaseThread() {
    threadEngines().erase(id_);
}

bool TesseractEngine::isUsable() {
    return threadEngine() != nullptr;
}

std::optional<std::vector<RawLine>> TesseractEngine::recognizeRaw(const GrayImage& image, int enlarge,
                                                                  int* recognizedWidth, int* recognizedHeight,
                                                                  TextLayout layout) {
    if (image.isEmpty() || image.pixels.size() < static_cast<std::size_t>(image.width) * image.height) {
        return std::nullopt;
    }
    ThreadEngine* engine = threadEngine();
    if (!engine) return std::nullopt;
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

    tesseract::TessBaseAPI& api = engine->api;
    // A block skips the page layout analysis, which on a small region (a table, a few labels) tends
    // to drop whole columns as non-text.
    api.SetPageSegMode(layout == TextLayout::block ? tesseract::PSM_SINGLE_BLOCK : tesseract::PSM_AUTO);
    api.SetImage(pix.get());
    api.SetSourceResolution(70);
    const int rc = api.Recognize(nullptr);
    std::vector<RawLine> lines;
    if (rc != 0) {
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
