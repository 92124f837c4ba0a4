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
