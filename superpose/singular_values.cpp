/*
 * Rotates pairs of columns of a 3x3 matrix until they are mutually orthogonal; the column lengths
 * are then the singular values, which signedResidual subtracts from e0.
 */
#include "singular_values.h"

#include <cmath>
#include <limits>

namespace {
const double kEpsilon = std::numeric_limits<double>::epsilon();
}  // namespace

void singularValues3(const double m[3][3], double sv[3]) {
  double a[3][3];
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) a[i][j] = m[i][j];

  static const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  for (int sweep = 0; sweep < 60; sweep++) {
    bool rotated = false;
    for (const auto& pq : pairs) {
      const int p = pq[0];
      const int q = pq[1];
      double alpha = 0.0, beta = 0.0, gamma = 0.0;
      for (int k = 0; k < 3; k++) {
        alpha += a[k][p] * a[k][p];
        beta += a[k][q] * a[k][q];
        gamma += a[k][p] * a[k][q];
      }
      // The limit scales with both column lengths, so short columns are still made orthogonal. The
      // negated form also skips a zero column (0 > 0 is false) and not-a-number, so gamma is
      // nonzero in the division below.
      if (!(std::fabs(gamma) > kEpsilon * std::sqrt(alpha) * std::sqrt(beta))) continue;
      const double zeta = (beta - alpha) / (2.0 * gamma);
      // The smaller root of t*t + 2*zeta*t - 1 = 0, which keeps the angle within 45 degrees;
      // columns of equal length give t = 1 or -1.
      const double t = std::copysign(1.0, zeta) / (std::fabs(zeta) + std::sqrt(1.0 + zeta * zeta));
      const double c = 1.0 / std::sqrt(1.0 + t * t);
      const double s = c * t;
      for (int k = 0; k < 3; k++) {
        const double x = a[k][p];
        const double y = a[k][q];
        a[k][p] = c * x - s * y;
        a[k][q] = s * x + c * y;
      }
      rotated = true;
    }
    if (!rotated) break;
  }

  for (int j = 0; j < 3; j++)
    sv[j] = std::sqrt(a[0][j] * a[0][j] + a[1][j] * a[1][j] + a[2][j] * a[2][j]);
  for (int i = 0; i < 2; i++)
    for (int j = i + 1; j < 3; j++)
      if (sv[j] > sv[i]) {
        const double t = sv[i];
        sv[i] = sv[j];
        sv[j] = t;
      }
}

double signedResidual(const double corr[3][3], double e0, double omega) {
  double sv[3];
  singularValues3(corr, sv);
  return ((e0 - sv[0]) - sv[1]) - sv[2] * omega;
}
