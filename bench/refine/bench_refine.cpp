// Refinement of one pair of globins (147 x 142 residues) and its parts.
#include <benchmark/benchmark.h>

#include "gapless_starts.h"
#include "profile_start.h"
#include "realign.h"
#include "refine_pair.h"
#include "structure_file.h"
#include "tm_dispatch.h"

namespace {

// Everything the benchmarks need of two chains, computed once and then only read. The globins fill
// every field; the distant pair leaves the profiles pa and pb empty, so benchmarks that need a
// profile must use globins().
struct Pair {
  std::vector<_point> a, b;
  ChainCoords ca, cb;
  std::vector<float> pa, pb;
  RefineChain ra, rb;
  const ProfileMethod* method;
};

// Takes the first chain of the file; at(0) throws when none was read, so a missing data file ends
// the run instead of timing an empty chain.
std::vector<_point> load(const char* name) {
  return readStructureFile(std::string(QEL_REFINE_DATA) + "/" + name + ".pdb").chains.at(0).points;
}

const Pair& globins() {
  // A function-local static is built on the first call only. The benchmarks call this before their
  // timed loop, so reading and preparing the chains is never part of a measurement.
  static const Pair p = [] {
    Pair q;
    q.a = load("d1asha_");
    q.b = load("d1b0ba_");
    // The coordinates come first because the profiles and prepared chains below take their length
    // from ca and cb.
    q.ca = chainCoords(q.a.data(), static_cast<uint32_t>(q.a.size()));
    q.cb = chainCoords(q.b.data(), static_cast<uint32_t>(q.b.size()));
    q.method = findProfileMethod("-sw2");
    q.pa = methodProfile(*q.method, q.a.data(), q.ca.size());
    q.pb = methodProfile(*q.method, q.b.data(), q.cb.size());
    q.ra = prepareRefineChain(q.a.data(), q.ca.size());
    q.rb = prepareRefineChain(q.b.data(), q.cb.size());
    return q;
  }();
  return p;
}

// Two beta domains of different folds (150 x 152 residues): a typical pair
// of a search, refined with every kind of start.
const Pair& distant() {
  static const Pair p = [] {
    Pair q;
    q.a = load("scop40/d1bj7a_");
    q.b = load("scop40/d1czya1");
    q.ca = chainCoords(q.a.data(), static_cast<uint32_t>(q.a.size()));
    q.cb = chainCoords(q.b.data(), static_cast<uint32_t>(q.b.size()));
    q.method = findProfileMethod("-sw2");
    q.ra = prepareRefineChain(q.a.data(), q.ca.size());
    q.rb = prepareRefineChain(q.b.data(), q.cb.size());
    return q;
  }();
  return p;
}

// The whole refinement of two prepared chains: the distant pair (arg 0) and
// the globins (arg 1), whose other starts make fragment starts needless.
void BM_RefinePair(benchmark::State& state) {
  const Pair& p = state.range(0) == 0 ? distant() : globins();
  // One scratch serves all iterations, so the loop does not pay for constructing a new one each
  // time.
  RefineScratch scratch;
  RefineOptions options;
  for (auto _ : state) {
    RefineResult r = refinePair(p.ra, p.rb, options, scratch);
    benchmark::DoNotOptimize(r.tmByA);
  }
}
BENCHMARK(BM_RefinePair)->Arg(0)->Arg(1)->ArgName("globins")->Unit(benchmark::kMicrosecond);

// A profile path of the pair (the local method): one of the starts.
void BM_ProfileAlignment(benchmark::State& state) {
  const Pair& p = globins();
  for (auto _ : state) {
    Alignment a = profileAlignment(*p.method, p.pa.data(), p.ca.size(), p.pb.data(), p.cb.size());
    benchmark::DoNotOptimize(a.data());
  }
}
BENCHMARK(BM_ProfileAlignment)->Unit(benchmark::kMicrosecond);

// One TM-score matrix of the pair (147 x 142) or of its coarse chains, on
// each instruction set (arg: 0 plain, 1 SSE2, 2 AVX2, 3 AVX-512).
TmMatrix matrixOf(const ChainCoords& a, const ChainCoords& b, std::vector<float>* store) {
  // Lays both chains out in one buffer: x, y and z of a in rows of la floats, then x, y and z of b
  // in rows of lbp floats, the padded length. The returned matrix only points into store, so the
  // caller must keep store alive and unchanged while using it.
  const uint32_t la = a.size(), lb = b.size(), lbp = tmPadded(lb);
  // Zeroes the whole buffer, because the loops below write only lb entries of each padded row of b
  // and the rest would otherwise keep values from an earlier use.
  store->assign(3 * la + 3 * lbp, 0.0f);
  float* p = store->data();
  for (uint32_t i = 0; i < la; ++i) p[i] = a.x[i], p[la + i] = a.y[i], p[2 * la + i] = a.z[i];
  // The rows of b start after the three rows of a: with 147 residues in a, at float 441.
  float* q = p + 3 * la;
  // The chains are not superposed first; b is only moved by 1 along x.
  for (uint32_t j = 0; j < lb; ++j) q[j] = b.x[j] + 1.0, q[lbp + j] = b.y[j], q[2 * lbp + j] = b.z[j];
  return TmMatrix{p, p + la, p + 2 * la, la, q, q + lbp, q + 2 * lbp, lb, 0.09f, -0.6f, nullptr, nullptr, 0.0f};
}

// Null has two meanings here: the plain code for arg 0, or a set that cannot run on this machine
// for the others. Callers must therefore test the arg as well as the pointer.
const TmKernelSet* setOf(int64_t arg) {
  if (arg == 0) return nullptr;
  return tmKernelsFor(arg == 1 ? SimdLevel::Sse2 : arg == 2 ? SimdLevel::Avx2 : SimdLevel::Avx512);
}

void BM_TmLook(benchmark::State& state) {
  const Pair& p = globins();
  const bool coarse = state.range(1) != 0;
  std::vector<float> store;
  const TmMatrix m = coarse ? matrixOf(p.ra.coarse.blocks4, p.rb.coarse.blocks4, &store) : matrixOf(p.ca, p.cb, &store);
  // Sized from m.lb, so the matrix has to be built first.
  std::vector<float> work(tmWorkFloats(m.lb));
  const TmKernelSet* set = setOf(state.range(0));
  if (state.range(0) != 0 && set == nullptr) {
    state.SkipWithError("instruction set not run here");
    return;
  }
  for (auto _ : state) {
    float v = set ? set->look(m, work.data()) : tmLookPlain(m, work.data());
    benchmark::DoNotOptimize(v);
  }
  // The rate is cells per second and kInvert turns it over, so the value is in seconds per cell:
  // 1e9 cells in 2 s give 2e-9, that is 2 ns.
  state.counters["ns_per_cell"] = benchmark::Counter(static_cast<double>(m.la) * m.lb * state.iterations(),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TmLook)->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->ArgNames({"set", "coarse"});

void BM_TmAlign(benchmark::State& state) {
  const Pair& p = globins();
  std::vector<float> store;
  const TmMatrix m = matrixOf(p.ca, p.cb, &store);
  std::vector<float> work(tmWorkFloats(m.lb)), end(m.la), last(m.lb);
  // One padded row of moves per residue of a, plus kTmPad spare bytes at the end. The cast keeps
  // the product out of 32-bit arithmetic.
  std::vector<uint8_t> moves(static_cast<size_t>(m.la) * tmPadded(m.lb) + kTmPad);
  const TmKernelSet* set = setOf(state.range(0));
  if (state.range(0) != 0 && set == nullptr) {
    state.SkipWithError("instruction set not run here");
    return;
  }
  for (auto _ : state) {
    (set ? set->align : tmAlignPlain)(m, work.data(), moves.data(), end.data(), last.data());
    benchmark::DoNotOptimize(moves.data());
  }
  state.counters["ns_per_cell"] = benchmark::Counter(static_cast<double>(m.la) * m.lb * state.iterations(),
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_TmAlign)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->ArgName("set");

void BM_Realign(benchmark::State& state) {
  const Pair& p = globins();
  RealignScratch scratch;
  Alignment out;
  // Never changed by the loop itself, and declared outside it along with the scratch and the
  // output, so these objects are reused from one iteration to the next.
  Rigid g;
  for (auto _ : state) {
    realign(p.ca, p.cb, g, 4.0, -0.6f, scratch, &out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_Realign)->Unit(benchmark::kMicrosecond);

void BM_FitRigid(benchmark::State& state) {
  const Pair& p = globins();
  // Pairs residue k of one chain with residue k of the other. The length is that of b, the shorter
  // chain (142 against 147), so every index is valid in both.
  std::vector<uint32_t> idx(p.cb.size());
  for (uint32_t k = 0; k < idx.size(); ++k) idx[k] = k;
  for (auto _ : state) {
    Rigid g = fitRigid(p.ca.view(), p.cb.view(), idx.data(), static_cast<uint32_t>(idx.size()));
    benchmark::DoNotOptimize(g.t[0]);
  }
}
BENCHMARK(BM_FitRigid);

// The superposition of two fragments of the pair (8, 16 and 32 residues).
void BM_FitSegments(benchmark::State& state) {
  const Pair& p = globins();
  const uint32_t n = static_cast<uint32_t>(state.range(0));
  uint32_t i = 0;
  for (auto _ : state) {
    Rigid g = fitSegments(p.ca.view(), i, p.cb.view(), 20, n);
    // Moves the fragment of a through starts 0 to 59 so that the time is an average over many
    // fragments, while b's stays at 20. With 32 residues the last indices are 59 + 31 = 90 in a
    // and 20 + 31 = 51 in b, inside both chains.
    i = (i + 1) % 60;
    benchmark::DoNotOptimize(g.t[0]);
  }
}
BENCHMARK(BM_FitSegments)->Arg(8)->Arg(16)->Arg(32);

// The gapless threadings of the distant pair (every shift screened).
void BM_GaplessThreadings(benchmark::State& state) {
  const Pair& p = distant();
  for (auto _ : state) {
    // The result is built and freed in each iteration, so its allocation is part of the time.
    std::vector<Alignment> g = bestGaplessThreadings(p.ca, p.cb, tmD0(p.ca.size()), 3);
    benchmark::DoNotOptimize(g.data());
  }
}
BENCHMARK(BM_GaplessThreadings)->Unit(benchmark::kMicrosecond);

// The fragment search of the distant pair.
void BM_FragmentSearch(benchmark::State& state) {
  const Pair& p = distant();
  RealignScratch scratch;
  for (auto _ : state) {
    // Uses the coordinates and coarse chains that prepareRefineChain made, so their preparation is
    // not timed here.
    std::vector<Rigid> g = fragmentSuperpositions(p.ra.coords, p.rb.coords, p.ra.coarse, p.rb.coarse,
                                                  tmD0(p.ca.size()), -0.6f, 6, FragmentSearch(), scratch);
    benchmark::DoNotOptimize(g.data());
  }
}
BENCHMARK(BM_FragmentSearch)->Unit(benchmark::kMicrosecond);

// The quick superposition search of the realignment on the pair's profile path.
void BM_QuickSearch(benchmark::State& state) {
  const Pair& p = globins();
  // The path and its paired coordinates are made once, before the loop, so that only the search is
  // timed.
  const Alignment path = profileAlignment(*p.method, p.pa.data(), p.ca.size(), p.pb.data(), p.cb.size());
  PairedCoords paired;
  pairCoords(p.ca, p.cb, path, &paired);
  SearchScratch scratch;
  for (auto _ : state) {
    // Declared inside the loop so that each search gets a fresh transform, not the one found by
    // the previous iteration.
    Rigid g;
    double sum = searchSuperposition(paired, tmD0(p.cb.size()), quickSearchPlan(), &g, scratch);
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_QuickSearch)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
