// Time of qel::qsort on a million scores: random, with few distinct values,
// all equal and already ordered.
#include <benchmark/benchmark.h>

#include <numeric>
#include <random>
#include <vector>

#include "qel.h"

namespace {

// DenseRange below walks these values as integers from kRandom to kDescending, so a new shape is
// benchmarked only if it stands between those two.
enum Shape { kRandom, kFewValues, kEqual, kAscending, kDescending };

std::vector<float> scoresOf(Shape shape, size_t n) {
  // The fixed seed gives the same scores on each call.
  std::mt19937 random(1);
  std::vector<float> scores(n);
  for (size_t k = 0; k < n; ++k) {
    switch (shape) {
      case kRandom: scores[k] = std::uniform_real_distribution<float>(0.0f, 300.0f)(random); break;
      case kFewValues: scores[k] = static_cast<float>(random() % 16); break;
      case kEqual: scores[k] = 1.0f; break;
      // One million is below 2^24, so each index converts to float exactly and no two scores
      // become equal by rounding.
      case kAscending: scores[k] = static_cast<float>(k); break;
      case kDescending: scores[k] = static_cast<float>(n - k); break;
    }
  }
  return scores;
}

void BM_Ranking(benchmark::State& state) {
  const size_t n = 1000000;
  std::vector<float> scores = scoresOf(static_cast<Shape>(state.range(0)), n);
  std::vector<unsigned> order(n);
  for (auto _ : state) {
    // Resetting the permutation to 0, 1, 2, ... sits inside the timed loop, so its cost is part of
    // the result.
    std::iota(order.begin(), order.end(), 0u);
    // The upper bound is the last index, 999999, not a count.
    qel::qsort(scores.data(), order.data(), 0, static_cast<unsigned>(n - 1));
    benchmark::DoNotOptimize(order.data());
  }
}

}  // namespace

BENCHMARK(BM_Ranking)->ArgName("shape")->DenseRange(kRandom, kDescending)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
