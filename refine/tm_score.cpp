#include "tm_score.h"

#include <algorithm>
#include <cmath>

double tmD0(uint32_t length) {
  const double d0 = 1.24 * std::cbrt(static_cast<double>(length) - 15.0) - 1.8;
  return d0 < 0.5 ? 0.5 : d0;
}

SearchPlan thoroughSearchPlan() {
  SearchPlan plan;
  plan.minSeed = 4;
  plan.stepDivisor = 8;
  plan.maxIterations = 20;
  return plan;
}

SearchPlan fullSearchPlan() {
  SearchPlan plan;
  plan.minSeed = 8;
  plan.halvings = 2;
  plan.stepDivisor = 1;
  plan.maxIterations = 20;
  return plan;
}

SearchPlan quickSearchPlan() {
  SearchPlan plan;
  plan.minSeed = 8;
  plan.halvings = 1;
  plan.stepDivisor = 1;
  plan.maxIterations = 4;
  return plan;
}

namespace {

// Squared distances of every pair under rigid, and their TM sum.
double distances(const PairedCoords& p, const Rigid& g, double d0, double* d2) {
  const uint32_t n = p.size();
  const double inv = 1.0 / (d0 * d0);
  double sum = 0.0;
  for (uint32_t k = 0; k < n; ++k) {
    const double x = p.mx[k], y = p.my[k], z = p.mz[k];
    const double dx = g.r[0][0] * x + g.r[0][1] * y + g.r[0][2] * z + g.t[0] - p.fx[k];
    const double dy = g.r[1][0] * x + g.r[1][1] * y + g.r[1][2] * z + g.t[1] - p.fy[k];
    const double dz = g.r[2][0] * x + g.r[2][1] * y + g.r[2][2] * z + g.t[2] - p.fz[k];
    const double dd = dx * dx + dy * dy + dz * dz;
    d2[k] = dd;
    sum += 1.0 / (1.0 + dd * inv);
  }
  return sum;
}

// Most widenings of the cut; far beyond any distance of chains whose
// coordinates lie within 10^4 Å (the readers refuse others).
constexpr uint32_t kMaxWidenings = 1u << 20;

// Pairs within cut, the cut widened by 0.5 until at least three are kept (or
// all, when there are fewer than three). The widening is found from the
// third smallest distance, so it costs one pass whatever the distances; a
// distance that is not a number is never within any cut, and when fewer than
// three are finite (or the widening would pass its bound) every pair with a
// finite distance is kept.
void keepClose(const double* d2, uint32_t n, double cut, std::vector<uint32_t>& kept, std::vector<double>& work) {
  const uint32_t need = n < 3 ? n : 3;
  kept.clear();
  double c2 = cut * cut;
  uint32_t within = 0;
  for (uint32_t k = 0; k < n; ++k) within += d2[k] < c2;
  if (within < need) {
    work.clear();
    for (uint32_t k = 0; k < n; ++k)
      if (std::isfinite(d2[k])) work.push_back(d2[k]);
    if (work.size() < need) {
      c2 = HUGE_VAL;
    } else {
      std::nth_element(work.begin(), work.begin() + (need - 1), work.end());
      const double third = work[need - 1];
      uint32_t widenings = 0;
      while (!(third < cut * cut) && widenings < kMaxWidenings) {
        cut += 0.5;
        ++widenings;
      }
      c2 = third < cut * cut ? cut * cut : HUGE_VAL;
    }
  }
  for (uint32_t k = 0; k < n; ++k)
    if (d2[k] < c2) kept.push_back(k);
}

// A 64-bit digest of a kept set (FNV-1a over its indices and size).
uint64_t setKey(const std::vector<uint32_t>& kept) {
  uint64_t h = 1469598103934665603ull ^ kept.size();
  for (uint32_t k : kept) {
    h ^= k;
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace

double searchSuperposition(const PairedCoords& pairs, double d0, const SearchPlan& plan, Rigid* best,
                           SearchScratch& s, const Rigid* start) {
  const uint32_t n = pairs.size();
  *best = Rigid{};
  if (n == 0) return 0.0;
  s.d2.resize(n);
  const Coords f = pairs.fixed(), m = pairs.moving();
  const double cut = std::max(d0, plan.cutFloor);
  double bestSum = -1.0;

  // From one superposition: keep the close pairs, fit them, until the kept
  // set stops changing. What follows a kept set depends on that set alone,
  // so a set met before (on any seed) ends the walk: it can only repeat.
  s.visited.clear();
  auto refineFrom = [&](Rigid g) {
    for (uint32_t it = 0;; ++it) {
      const double sum = distances(pairs, g, d0, s.d2.data());
      if (sum > bestSum) {
        bestSum = sum;
        *best = g;
      }
      if (it >= plan.maxIterations) return;
      keepClose(s.d2.data(), n, cut, s.kept, s.widening);
      const uint64_t key = setKey(s.kept);
      if (std::find(s.visited.begin(), s.visited.end(), key) != s.visited.end()) return;
      s.visited.push_back(key);
      g = fitRigid(f, m, s.kept.data(), static_cast<uint32_t>(s.kept.size()));
    }
  };

  if (start) refineFrom(*start);
  const uint32_t minSeed = std::min(n, std::max<uint32_t>(plan.minSeed, 1));
  s.seed.resize(n);
  for (uint32_t k = 0; k < n; ++k) s.seed[k] = k;
  uint32_t halved = 0;
  for (uint32_t l = n;; l /= 2, ++halved) {
    if (l < minSeed) l = minSeed;
    const uint32_t step = std::max<uint32_t>(1, l / std::max<uint32_t>(plan.stepDivisor, 1));
    for (uint32_t b = 0;; b += step) {
      if (b + l > n) b = n - l;
      refineFrom(fitRigid(f, m, s.seed.data() + b, l));
      if (b + l >= n) break;
    }
    if (l == minSeed || halved == plan.halvings) break;
  }
  return bestSum;
}
