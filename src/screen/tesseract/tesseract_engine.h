#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "screen/ocr_engine.h"
#include "screen/ocr_layout.h"

namespace zendrik {

// Text recognition with Tesseract 5 (LSTM engine, automatic page segmentation, dictionaries off).
// Every thread that recognises gets its own TessBaseAPI, created on its first use (or by
// prepareThread) and reused for every later image until a rest. Tesseract's own OpenMP parallel regions run
// on the thread that enters them: the pool is the parallelism.
class TesseractEngine final : public RecognitionEngine {
  public:
    struct Options {
        std::string languages = "deu+eng";
        std::string dataPath;  // empty: Tesseract's default (or TESSDATA_PREFIX)
    };

    TesseractEngine();
    explicit TesseractEngine(Options options);
    ~TesseractEngine() override;

    std::optional<std::vector<Observation>> recognize(const GrayImage& image, int enlarge) override;
    std::optional<std::vector<Observation>> recognize(const GrayImage& image, int enlarge,
                                                      TextLayout layout) override;
    void prepareThread() override;
    void releaseThread() override;
    void rest(unsigned keepReady) override;

    // The engine's lines in pixels of the image it recognised (after enlarging), for tests and
    // benchmarks; nothing on failure. `recognizedSize` receives that image's width and height.
    std::optional<std::vector<RawLine>> recognizeRaw(const GrayImage& image, int enlarge,
                                                     int* recognizedWidth = nullptr,
                                                     int* recognizedHeight = nullptr,
                                                     TextLayout layout = TextLayout::page);

    // True when this thread's engine has started, or could be started now.
    bool isUsable();

    // Makes every OpenMP parallel region entered on the calling thread run on that thread alone.
    // Done on every thread before its engine is built.
    static void limitOpenMPThreads();

    struct ThreadEngine;

  private:
    std::shared_ptr<ThreadEngine> threadEngine();
    // Builds the engine unless it is built (or failed before); whether it is ready. Called with the
    // engine's `use` held.
    bool build(ThreadEngine& engine);

    Options options_;
    std::uint64_t id_;
    std::atomic<bool> reportedFailure_{false};
    std::mutex enginesMutex_;
    std::vector<std::weak_ptr<ThreadEngine>> engines_;  // of every thread that recognised
};

}  // namespace zendrik
