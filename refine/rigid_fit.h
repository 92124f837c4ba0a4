// Least-squares rigid superposition of paired points (Horn's quaternion
// method), in double precision with a fixed order of operations.
#pragma once

#include <cstdint>

#include "pair_kernels.h"

// x' = r x + t maps a point of the moving set onto the fixed set.
struct Rigid {
  double r[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
  double t[3] = {0, 0, 0};
};

// The motion that undoes m: x = r' x' + t' with r' = r transposed and
// t' = -r' t.
Rigid inverted(const Rigid& m);

// Coordinates of a chain, one array per axis.
struct Coords {
  const double* x = nullptr;
  const double* y = nullptr;
  const double* z = nullptr;
};

// The rigid motion that best maps moving[idx[k]] onto fixed[idx[k]] for
// k < n (the two sets are paired by position). n < 1 gives the identity;
// one or two pairs a proper motion that matches their centroids.
Rigid fitRigid(const Coords& fixed, const Coords& moving, const uint32_t* idx, uint32_t n);

// Largest eigenvalue's unit eigenvector of a symmetric 4 x 4 matrix (cyclic
// Jacobi); the sign makes its largest component positive.
void topEigenvector4(const double m[4][4], double v[4]);

// The motion from the sums of the n pairs (pair_kernels.h), and from the pairs themselves.
Rigid fitSums(const PairSums& sums, uint32_t n);
Rigid fitArrays(const PairArrays& pairs);

// The same for the n consecutive pairs fixed[i + k], moving[j + k].
Rigid fitSegments(const Coords& fixed, uint32_t i, const Coords& moving, uint32_t j, uint32_t n);
