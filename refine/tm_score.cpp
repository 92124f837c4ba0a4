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

double tmSumUnder(const PairedCoords& p, const Rigid& g, double inv, double* d2) {
  const double r[9] = {g.r[0][0], g.r[0][1], g.r[0][2], g.r[1][0], g.r[1][1], g.r[1][2], g.r[2][0], g.r[2][1], g.r[2][2]};
  return tmSum(pairArrays(p), r, g.t, inv, d2);
}

PairArrays pairArrays(const PairedCoords& p, uint32_t from, uint32_t count) {
  return PairArrays{p.fx.data() + from, p.fy.data() + from, p.fz.data() + from, p.mx.data() + from,
                    p.my.data() + from, p.mz.data() + from, count};
}

PairArrays pairArrays(const PairedCoords& p) { return pairArrays(p, 0, p.size()); }

void keepWithin(const double* d2, uint32_t n, double cut, std::vector<uint32_t>& kept) {
  const double c2 = cut * cut;
  uint32_t count = 0;
  for (uint32_t k = 0; k < n; ++k) count += d2[k] < c2;
  kept.resize(count);
  uint32_t* out = kept.data();
  for (uint32_t k = 0, c = 0; k < n && c < count; ++k) {
    out[c] = k;
    c += d2[k] < c2;
  }
  const uint32_t need = n < 3 ? n : 3;
  if (kept.size() >= need) return;
  // The need closest in one pass, kept in order (a NaN is never closer than
  // a number; an equal distance stays behind the lower index).
  auto closer = [&](uint32_t x, uint32_t y) { return d2[x] < d2[y] || (d2[y] != d2[y] && d2[x] == d2[x]); };
  uint32_t top[3];
  uint32_t have = 0;
  for (uint32_t k = 0; k < n; ++k) {
    uint32_t pos;
    if (have < need) {
      pos = have++;
    } else if (closer(k, top[need - 1])) {
      pos = need - 1;
    } else {
      continue;
    }
    while (pos > 0 && closer(k, top[pos - 1])) {
      top[pos] = top[pos - 1];
      --pos;
    }
    top[pos] = k;
  }
  kept.assign(top, top + have);
  std::sort(kept.begin(), kept.end());
}

namespace {

// A 64-bit digest of a kept set: FNV-1a over its membership bits, 64 pairs
// a word.
uint64_t setDigest(const std::vector<uint64_t>& words, uint32_t count) {
  uint64_t h = 1469598103934665603ull ^ count;
  for (uint64_t w : words) {
    h ^= w;
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace

namespace {

// The set fitClose fits, as membership bits in s.words (and, when fewer than
// three lie within cut, as indices in s.kept: *within is then false); its count.
uint32_t markClose(const double* d2, uint32_t n, double cut, SearchScratch& s, bool* within) {
  const double c2 = cut * cut;
  const uint32_t wordCount = (n + 63) / 64;
  s.words.resize(wordCount);
  uint32_t count = 0;
  for (uint32_t w = 0; w < wordCount; ++w) {
    const uint32_t from = w * 64, to = std::min(n, from + 64);
    uint64_t bits = 0;
    for (uint32_t k = from; k < to; ++k) bits |= static_cast<uint64_t>(d2[k] < c2) << (k - from);
    s.words[w] = bits;
    count += static_cast<uint32_t>(__builtin_popcountll(bits));
  }
  const uint32_t need = n < 3 ? n : 3;
  *within = count >= need;
  if (*within) return count;
  keepWithin(d2, n, cut, s.kept);
  s.words.assign((n + 63) / 64, 0);
  for (uint32_t k : s.kept) s.words[k / 64] |= uint64_t{1} << (k % 64);
  return static_cast<uint32_t>(s.kept.size());
}

// The superposition of the set markClose marked.
Rigid fitMarked(const PairArrays& p, const double* d2, double cut, uint32_t count, bool within,
                const SearchScratch& s) {
  if (within) {
    PairSums sums;
    pairSumsWithin(p, d2, cut * cut, &sums);
    return fitSums(sums, count);
  }
  const Coords f{p.fx, p.fy, p.fz}, m{p.mx, p.my, p.mz};
  return fitRigid(f, m, s.kept.data(), count);
}

}  // namespace

Rigid fitClose(const PairArrays& p, const double* d2, double cut, SearchScratch& s, uint64_t* digest) {
  bool within;
  const uint32_t count = markClose(d2, p.n, cut, s, &within);
  const Rigid g = fitMarked(p, d2, cut, count, within, s);
  if (digest) *digest = setDigest(s.words, count);
  return g;
}

double searchSuperposition(const PairedCoords& pairs, double d0, const SearchPlan& plan, Rigid* best,
                           SearchScratch& s, const Rigid* start) {
  const uint32_t n = pairs.size();
  *best = Rigid{};
  if (n == 0) return 0.0;
  s.d2.resize(n);
  const PairArrays all = pairArrays(pairs);
  const double cut = std::max(d0, plan.cutFloor);
  const double inv = 1.0 / (d0 * d0);
  double bestSum = -1.0;

  // From one superposition: keep the close pairs, fit them, until the kept
  // set stops changing. What follows a kept set depends on that set alone,
  // so a set met before (on any seed) ends the walk: it can only repeat.
  s.visited.clear();
  auto refineFrom = [&](Rigid g) {
    for (uint32_t it = 0;; ++it) {
      const double sum = tmSumUnder(pairs, g, inv, s.d2.data());
      if (sum > bestSum) {
        bestSum = sum;
        *best = g;
      }
      if (it >= plan.maxIterations) return;
      // The set's digest first: a set met before needs no fit.
      bool within;
      const uint32_t count = markClose(s.d2.data(), n, cut, s, &within);
      const uint64_t key = setDigest(s.words, count);
      if (std::find(s.visited.begin(), s.visited.end(), key) != s.visited.end()) return;
      s.visited.push_back(key);
      g = fitMarked(all, s.d2.data(), cut, count, within, s);
    }
  };

  if (start) refineFrom(*start);
  const uint32_t minSeed = std::min(n, std::max<uint32_t>(plan.minSeed, 1));
  uint32_t halved = 0;
  for (uint32_t l = n;; l /= 2, ++halved) {
    if (l < minSeed) l = minSeed;
    const uint32_t step = std::max<uint32_t>(1, l / std::max<uint32_t>(plan.stepDivisor, 1));
    for (uint32_t b = 0;; b += step) {
      if (b + l > n) b = n - l;
      refineFrom(fitArrays(pairArrays(pairs, b, l)));
      if (b + l >= n) break;
    }
    if (l == minSeed || halved == plan.halvings) break;
  }
  return bestSum;
}
