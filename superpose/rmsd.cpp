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

// A residual this small against E0 (near-exact superpositions) is mostly the
// rounding of the eigenvalue route; the singular values of R give it better.
const double kTinyResidualRatio = 1e-8;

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

  double e = ((e0 - std::sqrt(std::fabs(la))) - std::sqrt(std::fabs(lb))) - std::sqrt(std::fabs(lmin)) * omega;
  if (std::fabs(e) <= kTinyResidualRatio * e0) e = signedResidual(corr, e0, omega);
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

namespace {

// Below this ratio of singular values the second right singular direction
// is not determined by R (collinear sets, two pairs).
const double kSmallSingularRatio = 1e-6;

void setIdentity(double m[3][3]) {
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) m[i][j] = i == j ? 1.0 : 0.0;
}

// Unit vector along v minus its component on the unit vector u; false when
// that remainder is not above floor.
bool orthogonalUnit(const double v[3], const double u[3], double floor, double out[3]) {
  const double p = dot(v, u);
  for (int i = 0; i < 3; i++) out[i] = v[i] - p * u[i];
  const double len = std::sqrt(dot(out, out));
  if (!(len > floor)) return false;
  for (int i = 0; i < 3; i++) out[i] /= len;
  return true;
}

// A unit b1 orthogonal to the unit b0 when R^T a1 is too small to point
// anywhere: along R^T a1 if it still has a usable direction, otherwise the
// eigenvector a1 or a2 that is farther from b0.
void completeSecondAxis(const double b0[3], const double rt_a1[3], double scale, double a[3][3],
                        double b1[3]) {
  if (orthogonalUnit(rt_a1, b0, 1e-12 * scale, b1)) return;
  const double* pick = std::fabs(dot(a[1], b0)) <= std::fabs(dot(a[2], b0)) ? a[1] : a[2];
  orthogonalUnit(pick, b0, 0.0, b1);
}

}  // namespace

void normalize(double v[3]) {
  const double length = std::sqrt((v[0] * v[0] + v[1] * v[1]) + v[2] * v[2]);
  v[0] /= length;
  v[1] /= length;
  v[2] /= length;
}

int jacobi3(double matrix[3][3], double eigenvalues[3], double eigenvectors[3][3], int* rotation_count) {
  double (*a)[3] = matrix;
  double* d = eigenvalues;
  double (*v)[3] = eigenvectors;
  double b[3], z[3];

  setIdentity(v);
  for (int p = 0; p < 3; p++) {
    d[p] = b[p] = a[p][p];
    z[p] = 0.0;
  }
  *rotation_count = 0;

  static const int pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  for (int sweep = 0; sweep < 50; sweep++) {
    const double sm = std::fabs(a[0][1]) + std::fabs(a[0][2]) + std::fabs(a[1][2]);
    if (sm == 0.0) return 1;
    const double tresh = sweep < 3 ? 0.2 * sm / 9.0 : 0.0;

    for (const auto& pq : pairs) {
      const int p = pq[0];
      const int q = pq[1];
      const double g = 100.0 * std::fabs(a[p][q]);
      if (sweep >= 4 && std::fabs(d[p]) + g == std::fabs(d[p]) && std::fabs(d[q]) + g == std::fabs(d[q])) {
        a[p][q] = 0.0;
      } else if (std::fabs(a[p][q]) > tresh) {
        double h = d[q] - d[p];
        double t;
        if (std::fabs(h) + g == std::fabs(h)) {
          t = a[p][q] / h;
        } else {
          const double theta = 0.5 * h / a[p][q];
          t = 1.0 / (std::sqrt(theta * theta + 1.0) + std::fabs(theta));
          if (theta < 0.0) t = -t;
        }
        const double c = 1.0 / std::sqrt(t * t + 1.0);
        const double s = t * c;
        const double tau = s / (1.0 + c);
        h = a[p][q] * t;
        z[p] -= h;
        z[q] += h;
        d[p] -= h;
        d[q] += h;
        a[p][q] = 0.0;

        auto rotate = [s, tau](double& x, double& y) {
          const double x0 = x;
          const double y0 = y;
          x = x0 - (x0 * tau + y0) * s;
          y = (x0 - y0 * tau) * s + y0;
        };
        for (int j = 0; j < p; j++) rotate(a[j][p], a[j][q]);
        for (int j = p + 1; j < q; j++) rotate(a[p][j], a[j][q]);
        for (int j = q + 1; j < 3; j++) rotate(a[p][j], a[q][j]);
        for (int j = 0; j < 3; j++) rotate(v[j][p], v[j][q]);
        ++*rotation_count;
      }
    }

    for (int p = 0; p < 3; p++) {
      b[p] = z[p] + b[p];
      d[p] = b[p];
      z[p] = 0.0;
    }
  }

  std::cout << "Too many iterations in jacobi3" << std::endl;
  return 0;
}

int diagonalize_symmetric(double matrix[3][3], double eigenvectors[3][3], double eigenvalues[3]) {
  double vectors[3][3];
  int count;
  if (!jacobi3(matrix, eigenvalues, vectors, &count)) {
    std::cout << "convergence failed" << std::endl;
    return 0;
  }

  for (int j = 0; j < 3; j++) {
    int k = j;
    double m = eigenvalues[j];
    for (int i = j + 1; i < 3; i++)
      if (eigenvalues[i] >= m) {
        k = i;
        m = eigenvalues[i];
      }
    if (k != j) {
      eigenvalues[k] = eigenvalues[j];
      eigenvalues[j] = m;
      for (int i = 0; i < 3; i++) {
        const double t = vectors[i][j];
        vectors[i][j] = vectors[i][k];
        vectors[i][k] = t;
      }
    }
  }

  for (int j = 0; j < 3; j++)
    for (int i = 0; i < 3; i++) eigenvectors[j][i] = vectors[i][j];
  return 1;
}

int calculate_rotation_matrix(double corr[3][3], double rotation[3][3], double e0, double* residual) {
  double rt[3][3], m[3][3];
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) rt[i][j] = corr[j][i];
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) {
      m[i][j] = 0.0;
      for (int k = 0; k < 3; k++) m[i][j] = m[i][j] + corr[j][k] * rt[k][i];
    }

  double a[3][3], lambda[3];
  if (!diagonalize_symmetric(m, a, lambda)) return 0;
  cross(a[2], a[0], a[1]);

  double b[3][3];
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) b[i][j] = dot(a[i], rt[j]);

  const double norm0 = std::sqrt(dot(b[0], b[0]));
  const double norm1 = std::sqrt(dot(b[1], b[1]));
  double sigma = 1.0;
  if (!(norm0 > 0.0)) {
    // R = 0: every rotation is optimal.
    setIdentity(b);
    setIdentity(a);
  } else if (!(norm1 > kSmallSingularRatio * norm0)) {
    // Rank one: only the first axis pair is fixed; complete the triad.
    normalize(b[0]);
    const double rt_a1[3] = {b[1][0], b[1][1], b[1][2]};
    completeSecondAxis(b[0], rt_a1, norm0, a, b[1]);
    cross(b[2], b[0], b[1]);
  } else {
    for (int i = 0; i < 3; i++) normalize(b[i]);
    double v[3];
    cross(v, b[0], b[1]);
    if (dot(v, b[2]) < 0.0) sigma = -1.0;
    for (int i = 0; i < 3; i++) b[2][i] = v[i];
  }

  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) {
      rotation[i][j] = 0.0;
      for (int k = 0; k < 3; k++) rotation[i][j] = rotation[i][j] + b[k][i] * a[k][j];
    }

  if (!(lambda[2] > kSmallEigenRatio * lambda[0]) && lambda[0] > 0.0) {
    // The square roots of near-zero eigenvalues are mostly rounding noise.
    *residual = signedResidual(corr, e0, determinantSign(corr));
  } else {
    *residual = ((e0 - std::sqrt(std::fabs(lambda[0]))) - std::sqrt(std::fabs(lambda[1]))) -
                std::sqrt(std::fabs(lambda[2])) * sigma;
    if (std::fabs(*residual) <= kTinyResidualRatio * e0) *residual = signedResidual(corr, e0, determinantSign(corr));
  }
  return 1;
}

void calculate_rotation_rmsd(double (*first)[3], double (*second)[3], int n, double second_centre[3],
                             double centre_shift[3], double rotation[3][3], double* rmsd) {
  double corr[3][3], e0, residual;
  setup_rotation(first, second, n, second_centre, centre_shift, corr, &e0);
  if (!calculate_rotation_matrix(corr, rotation, e0, &residual)) {
    setIdentity(rotation);
    *rmsd = closedFormRmsd(corr, e0, n);
    return;
  }
  if (n <= 0) {
    *rmsd = 0.0;
    return;
  }
  residual = std::fabs(residual);
  *rmsd = rmsdOfResidual(residual, n);
}
