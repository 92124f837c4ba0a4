#include "rmsd.h"

#include <cmath>
#include <iostream>

#include "singular_values.h"

namespace {

void cross(double out[3], const double a[3], const double b[3]) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

const double kTwoPi = 6.283185307179586;

// Below this ratio of the smallest to the largest eigenvalue of the Gram
// matrix of R, the square root of the smallest one is mostly rounding noise
// (coplanar, collinear, two-pair and all-x-equal sets): the singular values
// are then taken from R itself.
const double kSmallEigenRatio = 1e-6;

// +1 when det R > 0, otherwise -1 (zero and not-a-number included).
double determinantSign(double corr[3][3]) {
  double v[3];
  cross(v, corr[1], corr[2]);
  return dot(corr[0], v) > 0.0 ? 1.0 : -1.0;
}

double rmsdOfResidual(double residual, int n) {
  return std::sqrt(std::fabs(2.0 * residual / static_cast<double>(n)));
}

// The RMSD from R and E0 through the trigonometric roots of the
// characteristic cubic of R^T R scaled by its first diagonal element.
double closedFormRmsd(double corr[3][3], double e0, int n) {
  if (n <= 1) return 0.0;
  double (*r)[3] = corr;
  const double omega = determinantSign(corr);

  const double s00 = r[0][0] * r[0][0] + r[1][0] * r[1][0] + r[2][0] * r[2][0];
  if (!(s00 > 0.0)) return rmsdOfResidual(signedResidual(corr, e0, omega), n);

  const double a11 = (r[0][1] * r[0][1] + r[1][1] * r[1][1] + r[2][1] * r[2][1]) / s00;
  const double a22 = (r[0][2] * r[0][2] + r[1][2] * r[1][2] + r[2][2] * r[2][2]) / s00;
  const double a01 = (r[0][0] * r[0][1] + r[1][0] * r[1][1] + r[2][0] * r[2][1]) / s00;
  const double a12 = (r[0][1] * r[0][2] + r[1][1] * r[1][2] + r[2][1] * r[2][2]) / s00;
  const double a02 = (r[0][0] * r[0][2] + r[1][0] * r[1][2] + r[2][0] * r[2][2]) / s00;

  const double b = -1.0 - a11 - a22;
  const double c = (a11 * a22 + (a11 + a22)) - a01 * a01 - a02 * a02 - a12 * a12;
  const double d = -2.0 * a01 * a02 * a12 + ((a02 * a02 * a11 + (a01 * a01 * a22 + a12 * a12)) - a11 * a22);

  double q = (b * b + (-3.0) * c) / 9.0;
  const double rr = (27.0 * d + (2.0 * b * b * b + (-9.0) * b * c)) / 54.0;

  // A triple root can round q to zero or below; coinciding roots can carry
  // the quotient just past +-1.
  double quotient = 0.0;
  if (q > 0.0) {
    quotient = rr / std::sqrt(q * q * q);
    if (quotient > 1.0) quotient = 1.0;
    if (quotient < -1.0) quotient = -1.0;
  } else {
    q = 0.0;
  }
  const double theta = std::acos(quotient);
  const double m = -2.0 * std::sqrt(q);
  double x0 = m * std::cos(theta / 3.0);
  double x1 = m * std::cos((theta + kTwoPi) / 3.0);
  double x2 = m * std::cos((theta - kTwoPi) / 3.0);
  const double shift = b / (-3.0);
  x0 = (x0 + shift) * s00;
  x1 = (x1 + shift) * s00;
  x2 = (x2 + shift) * s00;

  double lmin, la, lb;
  if (x0 > x2 && x1 > x2) {
    lmin = x2, la = x0, lb = x1;
  } else if (x0 > x1 && x2 > x1) {
    lmin = x1, la = x0, lb = x2;
  } else {
    lmin = x0, la = x1, lb = x2;
  }
  const double lmax = la > lb ? la : lb;
  if (!(lmin > kSmallEigenRatio * lmax)) return rmsdOfResidual(signedResidual(corr, e0, omega), n);

  const double e = ((e0 - std::sqrt(std::fabs(la))) - std::sqrt(std::fabs(lb))) - std::sqrt(std::fabs(lmin)) * omega;
  return rmsdOfResidual(e, n);
}

}  // namespace

double dot(const double a[3], const double b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void setup_rotation(double (*first)[3], double (*second)[3], int n, double second_centre[3],
                    double centre_shift[3], double corr[3][3], double* e0) {
  for (int i = 0; i < 3; i++) {
    second_centre[i] = 0.0;
    centre_shift[i] = 0.0;
    for (int j = 0; j < 3; j++) corr[i][j] = 0.0;
  }
  *e0 = 0.0;
  if (n <= 0) return;

  double first_centre[3] = {0.0, 0.0, 0.0};
  for (int k = 0; k < n; k++)
    for (int i = 0; i < 3; i++) {
      first_centre[i] += first[k][i];
      second_centre[i] += second[k][i];
    }
  const double count = static_cast<double>(n);
  for (int i = 0; i < 3; i++) {
    first_centre[i] /= count;
    second_centre[i] /= count;
    centre_shift[i] = first_centre[i] - second_centre[i];
  }
  for (int k = 0; k < n; k++)
    for (int i = 0; i < 3; i++) {
      first[k][i] -= first_centre[i];
      second[k][i] -= second_centre[i];
    }

  double e = 0.0;
  for (int k = 0; k < n; k++) {
    for (int i = 0; i < 3; i++) e = (first[k][i] * first[k][i] + second[k][i] * second[k][i]) + e;
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) corr[i][j] = first[k][j] * second[k][i] + corr[i][j];
  }
  *e0 = 0.5 * e;
}

void fast_rmsd(double (*first)[3], double (*second)[3], int n, double* rmsd) {
  double second_centre[3], centre_shift[3], corr[3][3], e0;
  setup_rotation(first, second, n, second_centre, centre_shift, corr, &e0);
  *rmsd = closedFormRmsd(corr, e0, n);
}
