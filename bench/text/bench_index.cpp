#include <benchmark/benchmark.h>

#include "corpus.h"
#include "fakes/text/hard_layouts.h"
#include "text/text_index.h"

namespace zendrik::bench {
namespace {

void BM_TextIndex3000Lines(benchmark::State& state) {
    auto lines = screenLines(corpusLines(3000));
    for (auto _ : state) benchmark::DoNotOptimize(TextIndex(lines));
}
BENCHMARK(BM_TextIndex3000Lines)->Unit(benchmark::kMillisecond);

// The same links by comparing every pair, for comparison.
void BM_NextByAllPairs3000Lines(benchmark::State& state) {
    auto lines = screenLines(corpusLines(3000));
    for (auto _ : state) benchmark::DoNotOptimize(TextIndex::nextByAllPairs(lines));
}
BENCHMARK(BM_NextByAllPairs3000Lines)->Unit(benchmark::kMillisecond);

// Layouts made to defeat a search of the gap window alone (40,000 lines each).
void BM_TextIndexHardLayout(benchmark::State& state) {
    const auto layout = static_cast<testing::HardLayout>(state.range(0));
    state.SetLabel(testing::name(layout));
    auto lines = testing::hardLayout(layout, static_cast<int>(state.range(1)));
    for (auto _ : state) benchmark::DoNotOptimize(TextIndex::computeNext(lines));
}
BENCHMARK(BM_TextIndexHardLayout)->ArgsProduct({{0, 1, 2}, {40000, 200000}})->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zendrik::bench

BENCHMARK_MAIN();
