// Fuzzes the refinement on damaged chains: two helix-like chains whose
// coordinates the input overwrites (with any float: not a number, infinite,
// huge), refined from every start as qelRefine refines a pair, and the
// TM-score search run on the damaged pairs themselves. Every run must end
// within the fuzzer's time limit (-timeout) with scores in range.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "refine_pair.h"

namespace {

std::vector<_point> helix(uint32_t n, float phase) {
  std::vector<_point> points(n);
  for (uint32_t k = 0; k < n; ++k) {
    const float t = 1.745f * static_cast<float>(k) + phase;
    points[k] = _point{2.3f * std::cos(t), 2.3f * std::sin(t), 1.5f * static_cast<float>(k)};
  }
  return points;
}

bool inUnit(double tm) { return tm >= 0.0 && tm <= 1.0 + 1e-9; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint32_t la = 3 + data[0] % 120, lb = 3 + data[1] % 120;
  std::vector<_point> a = helix(la, 0.0f), b = helix(lb, 0.7f);
  // Then 6-byte edits: chain and axis, residue, a float.
  for (size_t at = 2; at + 6 <= size; at += 6) {
    std::vector<_point>& chain = data[at] & 1 ? b : a;
    float value;
    std::memcpy(&value, data + at + 2, sizeof value);
    _point& p = chain[data[at + 1] % chain.size()];
    (data[at] >> 1) % 3 == 0 ? p.x = value : (data[at] >> 1) % 3 == 1 ? p.y = value : p.z = value;
  }
  const ChainCoords ca = chainCoords(a.data(), la), cb = chainCoords(b.data(), lb);
  RefineScratch scratch;
  const RefineResult r =
      refinePair(prepareRefineChain(a.data(), la), prepareRefineChain(b.data(), lb), RefineOptions(), scratch);
  if (!inUnit(r.tmByA) || !inUnit(r.tmByB)) __builtin_trap();
  for (const AlignedPair& p : r.pairs)
    if (p.a >= la || p.b >= lb) __builtin_trap();

  // The search itself on the damaged pairs (no entry check there).
  Alignment diagonal;
  for (uint32_t k = 0; k < std::min(la, lb); ++k) diagonal.push_back({k, k});
  PairedCoords paired;
  pairCoords(ca, cb, diagonal, &paired);
  Rigid best;
  const double sum = searchSuperposition(paired, tmD0(std::min(la, lb)), quickSearchPlan(), &best, scratch.search);
  if (sum > paired.size() + 1e-9) __builtin_trap();
  return 0;
}
