// qel.refine(first, second) is refineChains(first, second) (kept apart:
// refine/'s pair type shares a name with compare/'s).
#include <benchmark/benchmark.h>

#include "bench_chains.h"
#include "refine_chains.h"

namespace {

void BM_RefineChains(benchmark::State& state) {
  const ProfileMethod& method = *findProfileMethod("-sw2");
  for (auto _ : state) {
    RefineResult r = refineChains(method, benchFirst.points.data(), static_cast<uint32_t>(benchFirst.points.size()),
                                  benchSecond.points.data(), static_cast<uint32_t>(benchSecond.points.size()));
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_RefineChains)->Unit(benchmark::kMicrosecond);

}  // namespace
