// Least-squares rigid superposition of paired points (Horn's quaternion
// method), in double precision with a fixed order of operations.
#pragma once

#include <cstdint>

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
