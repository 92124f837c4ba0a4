// One query's background fit from a daemon's answer: the best scores of the
// entries (Gumbel scores of unrelated entries, a few relatives), as many as
// qelQuery asks for, for databases of 1,000 to 100,000 entries.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "search_background.h"

namespace {

void BM_FitSearchBackground(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::mt19937_64 rng(1);
  std::uniform_real_distribution<double> unit(1e-12, 1.0);
  std::vector<uint32_t> lengths(n), indices(n);
  std::vector<float> scores(n);
  for (size_t k = 0; k < n; ++k) {
    lengths[k] = 50 + static_cast<uint32_t>(unit(rng) * 450);
    indices[k] = static_cast<uint32_t>(k);
    scores[k] = static_cast<float>(9.0 + 1.5 * (std::log(lengths[k]) - 5.0) - 2.5 * std::log(-std::log(unit(rng))));
    if (k % 97 == 0) scores[k] += 30.0f;
  }
  BackgroundOptions options;
  // The answer: the records asked for, best first.
  std::sort(indices.begin(), indices.end(), [&](uint32_t a, uint32_t b) { return scores[a] > scores[b]; });
  indices.resize(fitRecordCount(10, n, 100000, options));
  std::vector<float> answer;
  for (uint32_t k : indices) answer.push_back(scores[k]);
  scores = answer;
  for (auto _ : state) {
    const ScoreBackground b = fitSearchBackground(indices, scores, lengths, 150, options);
    benchmark::DoNotOptimize(b.scale);
  }
}
BENCHMARK(BM_FitSearchBackground)->Arg(1000)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
