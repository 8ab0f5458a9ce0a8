/*
 * Times the work around text recognition on a 1920 by 1080 image: hashing its pixels, preparing it
 * for the engine, and scanning it again unchanged. Each benchmark builds the same pseudo-random
 * image before its timed loop. The repeated scan runs OCR with a stub engine that returns fixed
 * lines, so no real recognition enters its time.
 */
#include <benchmark/benchmark.h>

#include <random>

#include "screen/ocr.h"
#include "screen/ocr_prepare.h"

namespace zendrik {
namespace {

Image noisyImage(int w, int h) {
    Image image(w, h);
    // The fixed seed gives the same bytes on every run, which keeps results comparable.
    std::mt19937 rng(7);
    for (auto& b : image.bytes) b = static_cast<std::uint8_t>(rng());
    return image;
}

// 40 lines of 60 characters with a glyph each, for every image.
class LinesEngine : public RecognitionEngine {
  public:
    std::optional<std::vector<Observation>> recognize(const GrayImage&, int) override {
        std::vector<Observation> out;
        for (int i = 0; i < 40; ++i) {
            Observation o{std::string(60, 'x'), Rect{0.1, i / 40.0, 0.5, 0.02}, {}};
            for (int c = 0; c < 60; ++c) {
                // The last glyph ends at 0.1 + 60 * 0.008 = 0.58, inside the line's box, which
                // ends at 0.6.
                o.glyphs.push_back(
                    {TextPos(c), TextPos(c + 1), Rect{0.1 + c * 0.008, i / 40.0, 0.008, 0.02}, o.box});
            }
            out.push_back(std::move(o));
        }
        return out;
    }
};

void BM_PixelHash1080p(benchmark::State& state) {
    const Image image = noisyImage(1920, 1080);
    for (auto _ : state) benchmark::DoNotOptimize(pixelHash(image, 0, image.height));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(image.bytes.size()));
}
BENCHMARK(BM_PixelHash1080p)->Unit(benchmark::kMillisecond);

void BM_Prepare1080p(benchmark::State& state) {
    const Image image = noisyImage(1920, 1080);
    for (auto _ : state) benchmark::DoNotOptimize(prepareForRecognition(image, 0, image.height));
}
BENCHMARK(BM_Prepare1080p)->Unit(benchmark::kMillisecond);

// A second scan of an unchanged 1080p display, quick and detailed pass: hashing and building lines.
void BM_RepeatedScan1080p(benchmark::State& state) {
    const Image image = noisyImage(1920, 1080);
    const ScreenInfo screen{0, {0, 0, 1920, 1080}, 1, 0};
    OCR ocr(std::make_shared<LinesEngine>(), {.threads = 4});
    // Both passes run once untimed, so the loop measures repeats and not the first scan.
    ocr.recognize(image, screen);
    ocr.recognizeDetailed(image, screen);
    for (auto _ : state) {
        benchmark::DoNotOptimize(ocr.recognize(image, screen));
        benchmark::DoNotOptimize(ocr.recognizeDetailed(image, screen));
    }
}
// Wall time, because the default CPU time counts the calling thread and misses work done on
// others.
BENCHMARK(BM_RepeatedScan1080p)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zendrik

BENCHMARK_MAIN();
