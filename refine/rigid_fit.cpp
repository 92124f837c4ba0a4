/*
 * Finds the rotation and translation that carry one paired point set onto another with least
 * squared error. The entry points that take coordinates present them as six arrays, have pairSums
 * reduce them, and pass the sums to fitSums. That step centres the sums, builds a symmetric 4 x 4
 * matrix and reads the rotation off its top eigenvector, taken as a unit quaternion. A quick
 * Newton solve supplies the eigenvector, and Jacobi rotations take over when it reports failure.
 * The only state kept between calls is a per-thread gather buffer.
 */
#include "rigid_fit.h"

#include <cmath>
#include <vector>

// Rotates a copy of m towards diagonal form and gathers the same rotations in e, so that column k
// of e ends up as the eigenvector for the eigenvalue a[k][k].
void topEigenvector4(const double m[4][4], double v[4]) {
  double a[4][4], e[4][4];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      a[i][j] = m[i][j];
      e[i][j] = i == j ? 1.0 : 0.0;
    }
  for (int sweep = 0; sweep < 50; ++sweep) {
    double off = 0.0, diag = 0.0;
    for (int p = 0; p < 4; ++p) {
      diag += a[p][p] * a[p][p];
      for (int q = p + 1; q < 4; ++q) off += a[p][q] * a[p][q];
    }
    // Both sums are of squares, so 1e-30 means off-diagonal entries about 1e-15 the size of the
    // diagonal, whatever the scale of m.
    if (off <= 1e-30 * diag || off == 0.0) break;
    for (int p = 0; p < 3; ++p)
      for (int q = p + 1; q < 4; ++q) {
        const double apq = a[p][q];
        // A zero entry needs no rotation, and theta would divide by it.
        if (apq == 0.0) continue;
        const double theta = (a[q][q] - a[p][p]) / (2.0 * apq);
        // t is the smaller root of t^2 + 2 theta t - 1 = 0, which keeps the angle within 45
        // degrees. With a[p][p] = a[q][q] = apq = 1, theta is 0, t is 1, and the two diagonal
        // entries become 0 and 2.
        const double t = (theta >= 0.0 ? 1.0 : -1.0) / (std::fabs(theta) + std::sqrt(theta * theta + 1.0));
        const double c = 1.0 / std::sqrt(t * t + 1.0);
        const double s = t * c;
        for (int k = 0; k < 4; ++k) {
          const double akp = a[k][p], akq = a[k][q];
          a[k][p] = c * akp - s * akq;
          a[k][q] = s * akp + c * akq;
        }
        // The row pass has to read what the column pass wrote: together they form the two-sided
        // product that keeps a symmetric and clears a[p][q].
        for (int k = 0; k < 4; ++k) {
          const double apk = a[p][k], aqk = a[q][k];
          a[p][k] = c * apk - s * aqk;
          a[q][k] = s * apk + c * aqk;
        }
        for (int k = 0; k < 4; ++k) {
          const double ekp = e[k][p], ekq = e[k][q];
          e[k][p] = c * ekp - s * ekq;
          e[k][q] = s * ekp + c * ekq;
        }
      }
  }
  // Jacobi leaves the eigenvalues unsorted; on a tie the lowest index wins.
  int best = 0;
  for (int i = 1; i < 4; ++i)
    if (a[i][i] > a[best][best]) best = i;
  int big = 0;
  for (int i = 1; i < 4; ++i)
    if (std::fabs(e[i][best]) > std::fabs(e[big][best])) big = i;
  const double sign = e[big][best] < 0.0 ? -1.0 : 1.0;
  for (int i = 0; i < 4; ++i) v[i] = sign * e[i][best];
}

namespace {

double det3(double a, double b, double c, double d, double e, double f, double g, double h, double i) {
  return a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
}

// The top eigenvector of Horn's traceless matrix: Newton's method from the
// upper bound e0 on its characteristic polynomial for the largest
// eigenvalue, then the largest column of the adjugate of (m - lambda I).
// False when that column is too small to trust (nearly degenerate input).
bool topEigenvectorNewton(const double m[4][4], double e0, double v[4]) {
  // With a zero trace the squares of the eigenvalues sum to s2 and their pairwise products to -s2
  // / 2, which is c2.
  double s2 = 0.0;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) s2 += m[i][j] * m[i][j];
  // lambda^4 + c2 lambda^2 + c1 lambda + c0
  const double c2 = -0.5 * s2;
  double c1 = 0.0;
  // c1 = -(sum of the principal 3 x 3 minors) ... derived from the minors.
  double minors = 0.0;
  for (int skip = 0; skip < 4; ++skip) {
    int r[3], k = 0;
    for (int i = 0; i < 4; ++i)
      if (i != skip) r[k++] = i;
    minors += det3(m[r[0]][r[0]], m[r[0]][r[1]], m[r[0]][r[2]], m[r[1]][r[0]], m[r[1]][r[1]], m[r[1]][r[2]],
                   m[r[2]][r[0]], m[r[2]][r[1]], m[r[2]][r[2]]);
  }
  c1 = -minors;
  double c0 = 0.0;
  // c0 is the determinant of m, expanded along row 0 with alternating signs.
  for (int col = 0; col < 4; ++col) {
    int r[3], k = 0;
    for (int j = 0; j < 4; ++j)
      if (j != col) r[k++] = j;
    const double minor = det3(m[1][r[0]], m[1][r[1]], m[1][r[2]], m[2][r[0]], m[2][r[1]], m[2][r[2]], m[3][r[0]],
                              m[3][r[1]], m[3][r[2]]);
    c0 += ((col & 1) ? -1.0 : 1.0) * m[0][col] * minor;
  }
  // A symmetric matrix has only real eigenvalues, so from above the largest root Newton's steps
  // descend to it without passing it. A start below it could end at another root.
  double lambda = e0;
  for (int it = 0; it < 60; ++it) {
    const double l2 = lambda * lambda;
    const double p = (l2 + c2) * l2 + c1 * lambda + c0;
    const double dp = (4.0 * l2 + 2.0 * c2) * lambda + c1;
    if (dp == 0.0) break;
    const double next = lambda - p / dp;
    if (std::fabs(next - lambda) <= 1e-13 * std::fabs(next)) {
      lambda = next;
      break;
    }
    lambda = next;
  }
  double a[4][4];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) a[i][j] = m[i][j] - (i == j ? lambda : 0.0);
  // At a simple eigenvalue each adjugate column is the eigenvector times one of its own
  // components. Taking the longest avoids a column whose component is near zero and mostly
  // rounding error.
  double best[4] = {0, 0, 0, 0}, bestNorm = 0.0;
  for (int col = 0; col < 4; ++col) {
    double w[4];
    int cc[3], k = 0;
    for (int j = 0; j < 4; ++j)
      if (j != col) cc[k++] = j;
    for (int row = 0; row < 4; ++row) {
      int rr[3], q = 0;
      for (int i = 0; i < 4; ++i)
        if (i != row) rr[q++] = i;
      const double minor = det3(a[rr[0]][cc[0]], a[rr[0]][cc[1]], a[rr[0]][cc[2]], a[rr[1]][cc[0]],
                                a[rr[1]][cc[1]], a[rr[1]][cc[2]], a[rr[2]][cc[0]], a[rr[2]][cc[1]],
                                a[rr[2]][cc[2]]);
      w[row] = ((row + col) & 1 ? -1.0 : 1.0) * minor;
    }
    const double norm = w[0] * w[0] + w[1] * w[1] + w[2] * w[2] + w[3] * w[3];
    if (norm > bestNorm) {
      bestNorm = norm;
      for (int i = 0; i < 4; ++i) best[i] = w[i];
    }
  }
  const double scale = e0 > 0.0 ? e0 : 1.0;
  // The entries are cubic in the eigenvalues and bestNorm squares them, hence the sixth power of
  // scale. The negated test also turns a NaN norm into failure.
  if (!(bestNorm > 1e-20 * scale * scale * scale * scale * scale * scale)) return false;
  const double len = std::sqrt(bestNorm);
  for (int i = 0; i < 4; ++i) v[i] = best[i] / len;
  return true;
}

}  // namespace

Rigid fitSums(const PairSums& sums, uint32_t n) {
  Rigid out;
  if (n == 0) return out;
  const double* sf = sums.f;
  const double* sm = sums.m;
  const double(*p)[3] = sums.mf;
  const double square = sums.square;
  double cf[3], cm[3];
  for (int d = 0; d < 3; ++d) {
    cf[d] = sf[d] / n;
    cm[d] = sm[d] / n;
  }
  // s[i][j] = sum over pairs of moving_i * fixed_j, both centred.
  double s[3][3];
  // Centres the products without a second pass over the points. For one pair with moving x = 2 and
  // fixed x = 3 the entry is 6 - 2 * 3 = 0.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) s[i][j] = p[i][j] - sm[i] * cf[j];
  const double spread = square - (sf[0] * cf[0] + sf[1] * cf[1] + sf[2] * cf[2]) -
                        (sm[0] * cm[0] + sm[1] * cm[1] + sm[2] * cm[2]);
  const double nm[4][4] = {
      {s[0][0] + s[1][1] + s[2][2], s[1][2] - s[2][1], s[2][0] - s[0][2], s[0][1] - s[1][0]},
      {s[1][2] - s[2][1], s[0][0] - s[1][1] - s[2][2], s[0][1] + s[1][0], s[2][0] + s[0][2]},
      {s[2][0] - s[0][2], s[0][1] + s[1][0], -s[0][0] + s[1][1] - s[2][2], s[1][2] + s[2][1]},
      {s[0][1] - s[1][0], s[2][0] + s[0][2], s[1][2] + s[2][1], -s[0][0] - s[1][1] + s[2][2]},
  };
  // The relative 1e-9 guards the start against rounding, and the absolute one keeps it positive
  // when spread is 0. If nm is all zeros, Newton fails the norm test and Jacobi returns (1, 0, 0,
  // 0), the identity rotation.
  double q[4];
  // Newton starts above the largest eigenvalue (bounded by half the spread).
  if (!topEigenvectorNewton(nm, 0.5 * spread * (1.0 + 1e-9) + 1e-9, q)) topEigenvector4(nm, q);
  const double q0 = q[0], q1 = q[1], q2 = q[2], q3 = q[3];
  // Each entry is quadratic in q, so q and -q give the same rotation and the sign left by either
  // solver is harmless. The formula relies on q having unit length.
  out.r[0][0] = q0 * q0 + q1 * q1 - q2 * q2 - q3 * q3;
  out.r[0][1] = 2.0 * (q1 * q2 - q0 * q3);
  out.r[0][2] = 2.0 * (q1 * q3 + q0 * q2);
  out.r[1][0] = 2.0 * (q1 * q2 + q0 * q3);
  out.r[1][1] = q0 * q0 - q1 * q1 + q2 * q2 - q3 * q3;
  out.r[1][2] = 2.0 * (q2 * q3 - q0 * q1);
  out.r[2][0] = 2.0 * (q1 * q3 - q0 * q2);
  out.r[2][1] = 2.0 * (q2 * q3 + q0 * q1);
  out.r[2][2] = q0 * q0 - q1 * q1 - q2 * q2 + q3 * q3;
  // Chosen so that the moving centroid lands exactly on the fixed one, up to rounding.
  for (int i = 0; i < 3; ++i)
    out.t[i] = cf[i] - (out.r[i][0] * cm[0] + out.r[i][1] * cm[1] + out.r[i][2] * cm[2]);
  return out;
}

Rigid fitArrays(const PairArrays& pairs) {
  PairSums sums;
  pairSums(pairs, &sums);
  return fitSums(sums, pairs.n);
}

Rigid fitRigid(const Coords& fixed, const Coords& moving, const uint32_t* idx, uint32_t n) {
  // Reused by later calls on the same thread to save allocations. The pointers into it serve this
  // call alone, since the next resize may move the data.
  thread_local std::vector<double> gathered;
  gathered.resize(6 * static_cast<size_t>(n));
  double* g = gathered.data();
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t e = idx[k];
    g[k] = fixed.x[e], g[n + k] = fixed.y[e], g[2 * n + k] = fixed.z[e];
    g[3 * n + k] = moving.x[e], g[4 * n + k] = moving.y[e], g[5 * n + k] = moving.z[e];
  }
  return fitArrays(PairArrays{g, g + n, g + 2 * n, g + 3 * n, g + 4 * n, g + 5 * n, n});
}

// Nothing is copied: the arrays are entered at i and j, so i + n and j + n must stay within their
// chains.
Rigid fitSegments(const Coords& fixed, uint32_t i, const Coords& moving, uint32_t j, uint32_t n) {
  return fitArrays(PairArrays{fixed.x + i, fixed.y + i, fixed.z + i, moving.x + j, moving.y + j, moving.z + j, n});
}

Rigid inverted(const Rigid& m) {
  Rigid out;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out.r[i][j] = m.r[j][i];
  // Uses out.r, so the transpose must be complete first. It equals the inverse only while m.r is a
  // pure rotation.
  for (int i = 0; i < 3; ++i) out.t[i] = -(out.r[i][0] * m.t[0] + out.r[i][1] * m.t[1] + out.r[i][2] * m.t[2]);
  return out;
}
