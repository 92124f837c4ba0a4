// The plain and the vector profiles side by side, on one thread, on chains of
// 150, 300 and 1,000 residues made by joining real chains end to end; and the
// vector ones on all cores. Prints the instruction set it runs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "laplace_seq.h"
#include "real_like_chain.h"
#include "profile.h"
#include "profile_dispatch.h"
#include "profile_simd.h"

namespace {

const float kWidths1[] = {6.1f};
const float kWidths2[] = {5.4f, 14.3f};

// kind: 0 plain, 1 vector on one thread, 2 vector on all cores.
void profile(benchmark::State& state) {
  const uint32_t n = static_cast<uint32_t>(state.range(0));
  const uint32_t dim = static_cast<uint32_t>(state.range(1));
  const int kind = static_cast<int>(state.range(2));
  const std::vector<_point> points = realLikeChain(n);
  std::vector<float> values(static_cast<size_t>(n) * dim);
  // The array must hold at least dim widths, so this choice has to stay in step with the dims that
  // profileSizes registers.
  const float* widths = dim == 1 ? kWidths1 : kWidths2;
  for (auto _ : state) {
    // The branch is inside the timed loop but costs next to nothing beside a profile. For the
    // vector code the second argument is the thread count: 1 for kind 1, and 0 for kind 2, which
    // stands for all cores.
    if (kind == 0)
      computeProfilePlain(points.data(), n, dim, widths, values.data());
    else
      computeProfileOn(profileKernels(), kind == 1 ? 1 : 0, points.data(), n, dim, widths, values.data());
    benchmark::DoNotOptimize(values.data());
  }
}

void laplace(benchmark::State& state) {
  const uint32_t n = static_cast<uint32_t>(state.range(0));
  const int kind = static_cast<int>(state.range(2));
  std::vector<float> xyz;
  // Flattens the points to x, y, z triples, one residue after another, so 150 residues become 450
  // floats.
  for (const _point& p : realLikeChain(n)) xyz.insert(xyz.end(), {p.x, p.y, p.z});
  // Two values per residue, whatever the dim argument says.
  std::vector<float> out(2 * static_cast<size_t>(n));
  for (auto _ : state) {
    if (kind == 0)
      laplaceSeqPlain(xyz.data(), n, out.data());
    else
      laplaceSeqOn(profileKernels(), kind == 1 ? 1 : 0, xyz.data(), n, out.data());
    benchmark::DoNotOptimize(out.data());
  }
}

void profileSizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"len", "dim", "kind"});
  // Kind 2 is registered only from 1,000 residues up, which gives 2 x (4 x 2 + 2) = 20 runs.
  for (int64_t n : {150, 300, 1000, 3000})
    for (int64_t dim : {1, 2})
      for (int64_t kind : {0, 1, 2})
        if (kind != 2 || n >= 1000) b->Args({n, dim, kind});
  b->Unit(benchmark::kMicrosecond);
}

void laplaceSizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"len", "dim", "kind"});
  // The fixed 2 fills the dim place so that kind stays at range(2), where laplace reads it.
  for (int64_t n : {150, 300, 1000, 3000})
    for (int64_t kind : {0, 1, 2})
      if (kind != 2 || n >= 1000) b->Args({n, 2, kind});
  b->Unit(benchmark::kMicrosecond);
}

}  // namespace

BENCHMARK(profile)->Apply(profileSizes);
BENCHMARK(laplace)->Apply(laplaceSizes);

int main(int argc, char** argv) {
  std::printf("profile kernels: %s (kind 0 plain, 1 vector on one thread, 2 vector on all cores)\n",
              profileKernelsName());
  benchmark::Initialize(&argc, argv);
  // Initialize has already taken the options it knows out of argv, so whatever is left is a
  // mistake and stops the program before anything is timed.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
