/*
 * Computes the pair sums with a vector set when one has proved itself and with plain loops
 * otherwise. On first use pairKernels lets pickVerifiedLevel try instruction sets, and a set
 * counts only if pairKernelsPassCheck finds its results equal to the plain ones bit for bit. The
 * choice is kept in a function static for the rest of the run, and tmSum, pairSums and
 * pairSumsWithin consult it on each call. A null choice means the plain code, so callers get the
 * same numbers either way.
 */
#include "pair_kernels.h"

#include <cmath>
#include <cstring>
#include <iostream>
#include <vector>

#include "simd_choice.h"

double tmSumPlain(const PairArrays& p, const double r[9], const double t[3], double inv, double* d2) {
  double lanes[kPairLanes] = {0, 0, 0, 0};
  for (uint32_t k = 0; k < p.n; ++k) lanes[k % kPairLanes] += pairTerm(p, k, r, t, inv, d2);
  return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
}

namespace {

// A null d2 selects every pair. The lanes start at zero, so an empty input gives sums of zero.
void sumsPlain(const PairArrays& p, const double* d2, double limit, PairSums* out) {
  double lanes[16][kPairLanes] = {};
  for (uint32_t k = 0; k < p.n; ++k)
    if (!d2 || d2[k] < limit) addPairTerms(lanes, k % kPairLanes, p.fx[k], p.fy[k], p.fz[k], p.mx[k], p.my[k], p.mz[k]);
  finishPairSums(lanes, out);
}

}  // namespace

void pairSumsPlain(const PairArrays& p, PairSums* out) { sumsPlain(p, nullptr, 0.0, out); }

void pairSumsWithinPlain(const PairArrays& p, const double* d2, double limit, PairSums* out) {
  sumsPlain(p, d2, limit, out);
}

const PairKernelSet* pairKernelsFor(SimdLevel level) {
  if (!cpuRuns(level)) return nullptr;
  switch (level) {
    case SimdLevel::Sse2: {
      // Built on the first request and kept until the program ends, so the returned pointer stays
      // valid.
      static const PairKernelSet set = sse2PairKernels();
      return &set;
    }
    case SimdLevel::Avx2:
    case SimdLevel::Avx512: {
      // A request for Avx512 also ends up on AVX2 code, so support for AVX2 is asked for
      // separately.
      if (!cpuRuns(SimdLevel::Avx2)) return nullptr;
      static const PairKernelSet set = avx2PairKernels();
      return &set;
    }
  }
  return nullptr;
}

bool pairKernelsPassCheck(const PairKernelSet& set) {
  // Pairs of a winding chain against a moved copy, counts around the width;
  // a far-off pair and a repeated one.
  std::vector<double> v[6];
  for (uint32_t k = 0; k < 23; ++k) {
    const double a = 1.7 * k;
    v[0].push_back(2.3 * std::cos(a) + 0.9 * k);
    v[1].push_back(2.3 * std::sin(a));
    v[2].push_back(1.5 * k - 10.0);
    v[3].push_back(v[0][k] * 0.8 - v[1][k] * 0.6 + 3.1);
    v[4].push_back(v[0][k] * 0.6 + v[1][k] * 0.8 - 1.7);
    v[5].push_back(v[2][k] + 0.25 * (k % 3));
  }
  // Pair 5 now lies far beyond the limit of 30 used below, so from 8 pairs on the masked sums have
  // a pair to drop inside a vector block.
  v[3][5] = 1.0e5;
  v[0][9] = v[0][8], v[1][9] = v[1][8], v[2][9] = v[2][8];
  const double r[9] = {0.8, 0.6, 0.0, -0.6, 0.8, 0.0, 0.0, 0.0, 1.0}, t[3] = {-1.0, 2.5, 0.125};
  for (uint32_t n : {0u, 1u, 3u, 4u, 5u, 8u, 11u, 23u}) {
    const PairArrays p{v[0].data(), v[1].data(), v[2].data(), v[3].data(), v[4].data(), v[5].data(), n};
    // The spare element keeps data() usable when n is 0.
    std::vector<double> want(n + 1), got(n + 1);
    const double a = tmSumPlain(p, r, t, 0.07, want.data()), b = set.tmSum(p, r, t, 0.07, got.data());
    // Bytes are compared instead of values because == would accept -0 for 0.
    if (std::memcmp(&a, &b, sizeof a) != 0 || std::memcmp(want.data(), got.data(), n * sizeof(double)) != 0)
      return false;
    PairSums x, y;
    pairSumsPlain(p, &x);
    set.pairSums(p, &y);
    if (std::memcmp(&x, &y, sizeof x) != 0) return false;
    // Both sides get the plain distances, so only the masking and summing are compared here.
    pairSumsWithinPlain(p, want.data(), 30.0, &x);
    set.pairSumsWithin(p, want.data(), 30.0, &y);
    if (std::memcmp(&x, &y, sizeof x) != 0) return false;
  }
  return true;
}

const PairKernelSet* pairKernels() {
  static const PairKernelSet* chosen = [] {
    SimdLevel picked;
    const bool vector = pickVerifiedLevel(
        "pair sums", simdRequestFromEnvironment(),
        [](SimdLevel level) {
          const PairKernelSet* set = pairKernelsFor(level);
          return set != nullptr && pairKernelsPassCheck(*set);
        },
        std::cerr, picked);
    return vector ? pairKernelsFor(picked) : static_cast<const PairKernelSet*>(nullptr);
  }();
  return chosen;
}

double tmSum(const PairArrays& p, const double r[9], const double t[3], double inv, double* d2) {
  const PairKernelSet* set = pairKernels();
  return (set ? set->tmSum : tmSumPlain)(p, r, t, inv, d2);
}

void pairSums(const PairArrays& p, PairSums* out) {
  const PairKernelSet* set = pairKernels();
  (set ? set->pairSums : pairSumsPlain)(p, out);
}

void pairSumsWithin(const PairArrays& p, const double* d2, double limit, PairSums* out) {
  const PairKernelSet* set = pairKernels();
  (set ? set->pairSumsWithin : pairSumsWithinPlain)(p, d2, limit, out);
}
