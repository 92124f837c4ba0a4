// The in-process C++ calls that qel.compare and qel.refine make, on two
// chains named on the command line (after the benchmark options):
//   bench_python_calls [--benchmark_...] FIRST SECOND
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_chains.h"
#include "compare_chains.h"
#include "structure_file.h"

StructureChain benchFirst, benchSecond;

namespace {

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
    benchmark::DoNotOptimize(compareChains(method, benchSecond, benchFirst, &c, &error));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CompareChains)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: bench_python_calls [--benchmark_...] FIRST SECOND\n");
    return 1;
  }
  benchFirst = chainOf(argv[1]);
  benchSecond = chainOf(argv[2]);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
