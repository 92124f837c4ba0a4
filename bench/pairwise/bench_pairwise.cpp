// Profile and full-matrix alignment times of qelOvO on real-like chains of
// about 150, 500 and 1500 residues, built by joining real chains end to end.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "aligners.h"
#include "divide_by_avg.h"
#include "real_like_chain.h"
#include "profile.h"
#include "scoring.h"

namespace {

// One width per profile dimension. A dim of 1 takes this array and any other dim takes the
// two-entry one, so a third dimension would need an array of its own.
const float kWidths1[] = {6.1f};
const float kWidths2[] = {5.0f, 14.5f};

// A chain with its profile; the arrays belong to the holder.
struct BenchChain {
  std::vector<_point> points;
  std::vector<float> values;
  // Set from the data() of the two vectors above, so it is valid only while this holder lives and
  // neither vector is resized.
  _seq seq;
  BenchChain(uint32_t length, uint32_t dim, uint32_t seed, bool local) : points(realLikeChain(length, seed)) {
    values.resize(static_cast<size_t>(length) * dim);
    computeProfile(points.data(), length, dim, dim == 1 ? kWidths1 : kWidths2, values.data());
    // Rescales the finished profile in place, so it has to follow computeProfile; the global
    // benchmark keeps the raw values.
    if (local) divideByAvg(dim, values.data(), 0, length);
    seq.length = length;
    seq.values = values.data();
    seq.coords = points.data();
    seq.residues = std::string(length, 'A');
  }
};

void profile(benchmark::State& state) {
  const uint32_t length = static_cast<uint32_t>(state.range(0));
  const uint32_t dim = static_cast<uint32_t>(state.range(1));
  const std::vector<_point> points = realLikeChain(length, 0);
  std::vector<float> values(static_cast<size_t>(length) * dim);
  for (auto _ : state) {
    computeProfile(points.data(), length, dim, dim == 1 ? kWidths1 : kWidths2, values.data());
    benchmark::DoNotOptimize(values.data());
  }
}

template <bool Local>
void alignment(benchmark::State& state) {
  const uint32_t length = static_cast<uint32_t>(state.range(0));
  const uint32_t dim = static_cast<uint32_t>(state.range(1));
  // Seeds 0 and 2 begin with different example chains, so the two sides are not identical although
  // their lengths are equal.
  const BenchChain a(length, dim, 0, Local), b(length, dim, 2, Local);
  for (auto _ : state) {
    AlignmentPath path;
    const bool ok = Local ? localPath(dim, a.seq, b.seq, localNu(dim), localGap(dim), &path)
                          : globalPath(dim, a.seq, b.seq, globalNu(dim), &path);
    if (!ok) state.SkipWithError("matrix allocation failed");
    benchmark::DoNotOptimize(path.score);
  }
  // One less than the length on each side: 150 residues count as 149 x 149 = 22,201 cells per
  // iteration.
  const double cells = static_cast<double>(length - 1) * static_cast<double>(length - 1);
  state.counters["cells/s"] =
      benchmark::Counter(cells * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"len", "dim"});
  // Three lengths by two dims give six runs per benchmark. The order in Args must match range(0)
  // and range(1) above.
  for (int64_t length : {150, 500, 1500})
    for (int64_t dim : {1, 2}) b->Args({length, dim});
  b->Unit(benchmark::kMillisecond);
}

BENCHMARK(profile)->Apply(sizes);
BENCHMARK(alignment<false>)->Name("nwa")->Apply(sizes);
BENCHMARK(alignment<true>)->Name("swa")->Apply(sizes);

}  // namespace

BENCHMARK_MAIN();
