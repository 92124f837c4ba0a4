// The in-process C++ calls that qel.compare and qel.refine make, on two
// chains named on the command line (after the benchmark options):
//   bench_python_calls [--benchmark_...] FIRST SECOND
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "compare_chains.h"
#include "refine_chains.h"
#include "structure_file.h"

namespace {

StructureChain first, second;

StructureChain chainOf(const std::string& path) {
  StructureRead read = readStructureFile(path);
  if (read.error != StructureError::None || read.chains.empty()) {
    std::fprintf(stderr, "bench_python_calls: %s: cannot read a chain\n", path.c_str());
    std::exit(2);
  }
  return read.chains.front();
}

// qel.compare(first, second) is compareChains(second, first).
void BM_CompareChains(benchmark::State& state) {
  const ProfileMethod& method = *findProfileMethod("-sw2");
  ChainComparison c;
  std::string error;
  for (auto _ : state) {
    benchmark::DoNotOptimize(compareChains(method, second, first, &c, &error));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CompareChains)->Unit(benchmark::kMicrosecond);

// qel.refine(first, second) is refineChains(first, second).
void BM_RefineChains(benchmark::State& state) {
  const ProfileMethod& method = *findProfileMethod("-sw2");
  for (auto _ : state) {
    RefineResult r = refineChains(method, first.points.data(), static_cast<uint32_t>(first.points.size()),
                                  second.points.data(), static_cast<uint32_t>(second.points.size()));
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_RefineChains)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_python_calls [--benchmark_...] FIRST SECOND\n");
    return 1;
  }
  first = chainOf(argv[1]);
  second = chainOf(argv[2]);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
