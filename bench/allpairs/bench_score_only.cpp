// Cells per second of the one-row aligners nw and sw on profiles of
// random-walk C-alpha chains of real protein sizes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "divide_by_avg.h"
#include "profile.h"
#include "score_only.h"
#include "scoring.h"

namespace {

// One width per dimension; chainProfile picks the array that matches dim.
const float kWidths1[] = {6.1f};
const float kWidths2[] = {5.4f, 14.3f};

// Profile of a chain of 3.8 A steps in random directions.
std::vector<float> chainProfile(uint32_t length, uint32_t dim, uint32_t seed, bool normalise) {
  // The fixed seed gives the same chain, and so the same work, in every run.
  std::mt19937 rng(seed);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  std::vector<_point> points(length);
  _point at{0.0f, 0.0f, 0.0f};
  for (auto& p : points) {
    // Stored before the step is taken, so the first point is the origin.
    p = at;
    const float dx = normal(rng), dy = normal(rng), dz = normal(rng);
    // The small term keeps the division defined if all three components are 0.
    const float n = std::sqrt(dx * dx + dy * dy + dz * dz) + 1e-6f;
    at.x += 3.8f * dx / n;
    at.y += 3.8f * dy / n;
    at.z += 3.8f * dz / n;
  }
  std::vector<float> values(static_cast<size_t>(length) * dim);
  computeProfile(points.data(), length, dim, dim == 1 ? kWidths1 : kWidths2, values.data());
  // Local scoring works on profiles divided by their mean, as processDB prepares them.
  if (normalise) divideByAvg(dim, values.data(), 0, length);
  return values;
}

template <bool Local>
void scoreOnly(benchmark::State& state) {
  const uint32_t dim = static_cast<uint32_t>(state.range(0));
  const uint32_t lengthA = static_cast<uint32_t>(state.range(1));
  const uint32_t lengthB = static_cast<uint32_t>(state.range(2));
  // Both chains are built outside the timed loop, and different seeds keep them from being copies
  // of each other.
  const std::vector<float> a = chainProfile(lengthA, dim, 11, Local);
  const std::vector<float> b = chainProfile(lengthB, dim, 29, Local);
  for (auto _ : state) {
    const float s = Local ? sw(dim, a.data(), b.data(), 0, lengthA, 0, static_cast<int32_t>(lengthB), localNu(dim),
                               localGap(dim))
                          : nw(dim, a.data(), b.data(), 0, lengthA, 0, static_cast<int32_t>(lengthB), globalNu(dim));
    // Keeps the compiler from discarding a score that nothing else reads.
    benchmark::DoNotOptimize(s);
  }
  // The border row and column are not computed, so 100 by 100 residues count as 99 x 99 = 9801
  // cells.
  const double cells = static_cast<double>(lengthA - 1) * static_cast<double>(lengthB - 1);
  state.counters["cells/s"] =
      benchmark::Counter(cells * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Each aligner gets six runs, three length pairs for each dim; the argument order must match the
// state.range indices in scoreOnly.
void sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"dim", "lenA", "lenB"});
  for (int64_t dim : {1, 2}) {
    b->Args({dim, 100, 100});
    b->Args({dim, 250, 180});
    b->Args({dim, 400, 400});
  }
}

}  // namespace

BENCHMARK(scoreOnly<false>)->Name("nw")->Apply(sizes);
BENCHMARK(scoreOnly<true>)->Name("sw")->Apply(sizes);

BENCHMARK_MAIN();
