#include <benchmark/benchmark.h>

#include "corpus.h"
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

}  // namespace
}  // namespace zendrik::bench

BENCHMARK_MAIN();
