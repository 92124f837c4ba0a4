// Sums over paired coordinates in double precision, several pairs per
// vector: the TM sum of the pairs under a superposition, and the sums a
// least-squares fit needs. Each sum is kept in kPairLanes partial sums (pair
// k goes to partial sum k % kPairLanes, in order) and the partial sums are
// added pairwise at the end, so every instruction set gives the bits of the
// plain code beside it.
#pragma once

#include <cstdint>

#include "simd_choice.h"

constexpr uint32_t kPairLanes = 4;

// Pair k is (fixed[k], moving[k]), one array per axis.
struct PairArrays {
  const double* fx;
  const double* fy;
  const double* fz;
  const double* mx;
  const double* my;
  const double* mz;
  uint32_t n;
};

// Sum over pairs of f, of m, of m_i f_j, and of |m|^2 + |f|^2.
struct PairSums {
  double f[3], m[3], mf[3][3], square;
};

// The TM sum of the pairs with moving points mapped by rotation r (row-major
// 3 x 3) and translation t: sum of 1 / (1 + d^2 inv); d2[k] receives d^2.
using TmSumKernel = double (*)(const PairArrays& pairs, const double r[9], const double t[3], double inv, double* d2);
using PairSumsKernel = void (*)(const PairArrays& pairs, PairSums* out);
// The sums over the pairs with d2[k] < limit alone.
using PairSumsWithinKernel = void (*)(const PairArrays& pairs, const double* d2, double limit, PairSums* out);

struct PairKernelSet {
  const char* name;
  TmSumKernel tmSum;
  PairSumsKernel pairSums;
  PairSumsWithinKernel pairSumsWithin;
};

// One pair's terms added to partial sum l of each of the 16 sums (in the
// order of PairSums: f, m, mf row by row, square).
inline void addPairTerms(double (*lanes)[kPairLanes], uint32_t l, double a, double b, double c, double x, double y,
                         double z) {
  lanes[0][l] += a, lanes[1][l] += b, lanes[2][l] += c;
  lanes[3][l] += x, lanes[4][l] += y, lanes[5][l] += z;
  lanes[15][l] += (x * x + y * y + z * z) + (a * a + b * b + c * c);
  lanes[6][l] += x * a, lanes[7][l] += x * b, lanes[8][l] += x * c;
  lanes[9][l] += y * a, lanes[10][l] += y * b, lanes[11][l] += y * c;
  lanes[12][l] += z * a, lanes[13][l] += z * b, lanes[14][l] += z * c;
}

// The partial sums added pairwise into the sums.
inline void finishPairSums(const double (*lanes)[kPairLanes], PairSums* out) {
  double total[16];
  for (int q = 0; q < 16; ++q) total[q] = (lanes[q][0] + lanes[q][1]) + (lanes[q][2] + lanes[q][3]);
  for (int d = 0; d < 3; ++d) {
    out->f[d] = total[d];
    out->m[d] = total[3 + d];
    for (int e = 0; e < 3; ++e) out->mf[d][e] = total[6 + 3 * d + e];
  }
  out->square = total[15];
}

// One pair's squared distance under r, t and its TM term.
inline double pairTerm(const PairArrays& p, uint32_t k, const double r[9], const double t[3], double inv, double* d2) {
  const double x = p.mx[k], y = p.my[k], z = p.mz[k];
  const double dx = r[0] * x + r[1] * y + r[2] * z + t[0] - p.fx[k];
  const double dy = r[3] * x + r[4] * y + r[5] * z + t[1] - p.fy[k];
  const double dz = r[6] * x + r[7] * y + r[8] * z + t[2] - p.fz[k];
  const double dd = dx * dx + dy * dy + dz * dz;
  d2[k] = dd;
  return 1.0 / (1.0 + dd * inv);
}

// The plain code: the reference of the sets.
double tmSumPlain(const PairArrays& pairs, const double r[9], const double t[3], double inv, double* d2);
void pairSumsPlain(const PairArrays& pairs, PairSums* out);
void pairSumsWithinPlain(const PairArrays& pairs, const double* d2, double limit, PairSums* out);

PairKernelSet sse2PairKernels();
PairKernelSet avx2PairKernels();

// The set of one instruction set (AVX-512 machines run the AVX2 set: four
// lanes are the width of the partial sums), or nullptr.
const PairKernelSet* pairKernelsFor(SimdLevel level);

// Whether a set gives the plain bits on the built-in cases.
bool pairKernelsPassCheck(const PairKernelSet& set);

// The verified choice for QEL_SIMD, made on first use; the sums on it.
const PairKernelSet* pairKernels();
double tmSum(const PairArrays& pairs, const double r[9], const double t[3], double inv, double* d2);
void pairSums(const PairArrays& pairs, PairSums* out);
void pairSumsWithin(const PairArrays& pairs, const double* d2, double limit, PairSums* out);
