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

// Pairs within cut, the cut widened by 0.5 until at least three are kept (or
// all, when there are fewer than three). Distances that are not finite (a
// coordinate that is not) are never kept: once every finite one is, the
// widening stops.
void keepClose(const double* d2, uint32_t n, double cut, std::vector<uint32_t>& kept) {
  const uint32_t need = n < 3 ? n : 3;
  double largest = -1.0;
  for (uint32_t k = 0; k < n; ++k)
    if (std::isfinite(d2[k])) largest = std::max(largest, d2[k]);
  for (;;) {
    kept.clear();
    const double c2 = cut * cut;
    for (uint32_t k = 0; k < n; ++k)
      if (d2[k] < c2) kept.push_back(k);
    if (kept.size() >= need || c2 > largest) return;
    cut += 0.5;
  }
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
      keepClose(s.d2.data(), n, cut, s.kept);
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
