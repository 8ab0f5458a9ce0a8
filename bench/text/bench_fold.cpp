#include <benchmark/benchmark.h>

#include "corpus.h"
#include "text/fold.h"

namespace zendrik::bench {
namespace {

void BM_FoldedText3000Lines(benchmark::State& state) {
    auto texts = corpusLines(3000);
    for (auto _ : state)
        for (const auto& t : texts) benchmark::DoNotOptimize(FoldedText(t));
    state.SetItemsProcessed(state.iterations() * 3000);
}
BENCHMARK(BM_FoldedText3000Lines)->Unit(benchmark::kMillisecond);

void BM_TextLineMake3000Lines(benchmark::State& state) {
    auto texts = corpusLines(3000);
    for (auto _ : state)
        for (const auto& t : texts)
            benchmark::DoNotOptimize(TextLine::make(t, Rect{0, 0, 100, 18}, 0, TextLine::Source::ocr, {}));
    state.SetItemsProcessed(state.iterations() * 3000);
}
BENCHMARK(BM_TextLineMake3000Lines)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zendrik::bench

BENCHMARK_MAIN();
