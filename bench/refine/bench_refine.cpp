// Refinement of one pair of globins (147 x 142 residues) and its parts.
#include <benchmark/benchmark.h>

#include "profile_start.h"
#include "realign.h"
#include "refine_pair.h"
#include "structure_file.h"

namespace {

struct Pair {
  std::vector<_point> a, b;
  ChainCoords ca, cb;
  std::vector<float> pa, pb;
  const ProfileMethod* method;
};

std::vector<_point> load(const char* name) {
  return readStructureFile(std::string(QEL_REFINE_DATA) + "/" + name + ".pdb").chains.at(0).points;
}

const Pair& globins() {
  static const Pair p = [] {
    Pair q;
    q.a = load("d1asha_");
    q.b = load("d1b0ba_");
    q.ca = chainCoords(q.a.data(), static_cast<uint32_t>(q.a.size()));
    q.cb = chainCoords(q.b.data(), static_cast<uint32_t>(q.b.size()));
    q.method = findProfileMethod("-sw2");
    q.pa = methodProfile(*q.method, q.a.data(), q.ca.size());
    q.pb = methodProfile(*q.method, q.b.data(), q.cb.size());
    return q;
  }();
  return p;
}

// The whole refinement, profile start included.
void BM_RefinePair(benchmark::State& state) {
  const Pair& p = globins();
  RefineScratch scratch;
  RefineOptions options;
  for (auto _ : state) {
    std::vector<Alignment> starts{
        profileAlignment(*p.method, p.pa.data(), p.ca.size(), p.pb.data(), p.cb.size())};
    RefineResult r = refinePair(p.ca, p.cb, starts, options, scratch);
    benchmark::DoNotOptimize(r.tmByA);
  }
}
BENCHMARK(BM_RefinePair)->Unit(benchmark::kMicrosecond);

void BM_ProfileAlignment(benchmark::State& state) {
  const Pair& p = globins();
  for (auto _ : state) {
    Alignment a = state.range(0) ? profileAlignment(*p.method, p.pa.data(), p.ca.size(), p.pb.data(), p.cb.size())
                                 : profileAlignmentReference(*p.method, p.pa.data(), p.ca.size(), p.pb.data(),
                                                             p.cb.size());
    benchmark::DoNotOptimize(a.data());
  }
}
BENCHMARK(BM_ProfileAlignment)->Arg(0)->Arg(1)->ArgName("fast")->Unit(benchmark::kMicrosecond);

void BM_Realign(benchmark::State& state) {
  const Pair& p = globins();
  RealignScratch scratch;
  Alignment out;
  Rigid g;
  for (auto _ : state) {
    realign(p.ca, p.cb, g, 4.0, -0.6f, scratch, &out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_Realign)->Unit(benchmark::kMicrosecond);

void BM_FitRigid(benchmark::State& state) {
  const Pair& p = globins();
  std::vector<uint32_t> idx(p.cb.size());
  for (uint32_t k = 0; k < idx.size(); ++k) idx[k] = k;
  for (auto _ : state) {
    Rigid g = fitRigid(p.ca.view(), p.cb.view(), idx.data(), static_cast<uint32_t>(idx.size()));
    benchmark::DoNotOptimize(g.t[0]);
  }
}
BENCHMARK(BM_FitRigid);

}  // namespace

BENCHMARK_MAIN();
