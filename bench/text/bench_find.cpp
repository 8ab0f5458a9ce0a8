#include <benchmark/benchmark.h>

#include <algorithm>

#include "corpus.h"
#include "text/matcher.h"
#include "text/text_index.h"

namespace zendrik::bench {
namespace {

const TextIndex& index5000() {
    static const TextIndex index(screenLines(corpusLines(5000)));
    return index;
}

// Queries of 3, 5 and 12 characters that occur in the corpus, and of the same lengths that do not
// (these also run the one-character-difference pass for 5 and 12).
const std::vector<std::pair<const char*, const char*>> kQueries = {
    {"the", "3 found"},           {"qzx", "3 none"},           {"build", "5 found"}, {"kvxqj", "5 none"},
    {"project test", "12 found"}, {"zqvkxjwpqzvk", "12 none"},
};

void BM_Find(benchmark::State& state) {
    const auto& [query, label] = kQueries[static_cast<std::size_t>(state.range(0))];
    const TextIndex& index = index5000();
    std::size_t matches = 0;
    for (auto _ : state) {
        auto found = Matcher::find(query, index, true, {});
        matches = found.size();
        benchmark::DoNotOptimize(found);
    }
    state.SetLabel(std::string(label) + ", " + std::to_string(matches) + " matches");
}
BENCHMARK(BM_Find)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

// The floor: std::search of the folded query over the same folded arrays, nothing else.
void BM_BaselineSearch(benchmark::State& state) {
    const auto& [query, label] = kQueries[static_cast<std::size_t>(state.range(0))];
    const TextIndex& index = index5000();
    auto prepared = PreparedQuery::make(query, {});
    const auto& needle = prepared->folded(prepared->form(true));
    std::size_t hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const auto& line : index.lines()) {
            const auto& text = line->folded(prepared->form(true));
            for (auto it = text.begin();;) {
                it = std::search(it, text.end(), needle.begin(), needle.end());
                if (it == text.end()) break;
                ++hits;
                it += static_cast<std::ptrdiff_t>(needle.size());
            }
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetLabel(std::string(label) + ", " + std::to_string(hits) + " hits");
}
BENCHMARK(BM_BaselineSearch)->DenseRange(0, 5)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zendrik::bench

BENCHMARK_MAIN();
