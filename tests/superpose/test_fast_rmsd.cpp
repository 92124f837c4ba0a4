/*
 * Checks fast_rmsd from two sides: against an SVD superposition within a tolerance, and against a
 * second transcription of its closed form bit for bit. Random tests draw a cloud, derive its
 * partner with transformed, and pass both through a wrapper that works on copies, because
 * fast_rmsd shifts its inputs. Each such test seeds its own generator, so a run repeats exactly,
 * but adding or reordering draws changes every set after them. Degenerate shapes, empty input,
 * centring and symmetry have tests of their own.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "point_sets.h"
#include "rmsd.h"

namespace {

// The sets are taken by value because fast_rmsd centres them in place, and callers reuse theirs
// for the reference. The start value -1 can't be an RMSD, so a result that was never written shows
// up.
double fastRmsdOf(Rows first, Rows second) {
  double r = -1.0;
  fast_rmsd(rowsOf(first), rowsOf(second), static_cast<int>(first.size()), &r);
  return r;
}

struct Case {
  const char* name;
  int n;
  // The rows give rotate, mirror and noise; shift keeps its default of 17, so centring is always
  // put to work.
  Transform t;
};

TEST(FastRmsd, AgreesWithSvdKabsch) {
  const Case cases[] = {
      {"rotated noisy", 3, {true, false, 0.5}},
      {"rotated noisy", 4, {true, false, 0.5}},
      {"rotated noisy", 150, {true, false, 0.5}},
      {"rotated noisy", 2000, {true, false, 2.0}},
      {"mirrored", 4, {true, true, 0.0}},
      {"mirrored", 300, {true, true, 0.0}},
      {"mirrored noisy", 3, {true, true, 0.3}},
      {"mirrored noisy", 40, {true, true, 0.3}},
      {"translated noisy", 20, {false, false, 1.0}},
  };
  std::mt19937_64 rng(7);
  for (const Case& c : cases)
    for (int rep = 0; rep < 20; rep++) {
      const Rows first = randomCloud(c.n, rng);
      const Rows second = transformed(first, c.t, rng);
      EXPECT_NEAR(fastRmsdOf(first, second), referenceRmsd(first, second), 1e-6)
          << c.name << " n=" << c.n << " rep=" << rep;
    }
}

// An exact fit sits at the square root's zero: E0 minus the singular values
// leaves rounding of order 1e-16 E0, so the RMSD floor is a few 1e-7 of the
// coordinates' spread.
TEST(FastRmsd, ExactCopiesGiveZeroUpToTheRoundingFloor) {
  std::mt19937_64 rng(17);
  for (int n : {4, 5, 30, 2000})
    for (int rep = 0; rep < 10; rep++) {
      const Rows first = randomCloud(n, rng);
      const double r = fastRmsdOf(first, transformed(first, {}, rng));
      // This also catches NaN, for which the comparison is false.
      EXPECT_GE(r, 0.0);
      EXPECT_LT(r, kExactFitFloor) << n;
    }
}

TEST(FastRmsd, MirrorImageIsNotSuperposedByReflection) {
  std::mt19937_64 rng(11);
  const Rows first = randomCloud(50, rng);
  // Without rotation, noise or shift, the only change is the sign of x. A fit that allowed
  // reflections would return 0, so a value above 1 shows that only proper rotations are used.
  const Rows second = transformed(first, {false, true, 0.0, 0.0}, rng);
  const double r = fastRmsdOf(first, second);
  EXPECT_GT(r, 1.0);
  EXPECT_NEAR(r, referenceRmsd(first, second), 1e-6);
}

// The spacing equals step only if (dx, dy, dz) has length 1, as (0.6, 0.8, 0) has.
Rows line(int n, double step, double ox, double oy, double oz, double dx, double dy, double dz) {
  Rows r(n);
  for (int k = 0; k < n; k++) r[k] = {ox + k * step * dx, oy + k * step * dy, oz + k * step * dz};
  return r;
}

TEST(FastRmsd, DegenerateInputsAreFiniteAndCorrect) {
  std::mt19937_64 rng(3);
  const Rows cloud = randomCloud(30, rng);
  Rows plane = randomCloud(25, rng);
  for (auto& p : plane) p[2] = 4.0;
  Rows xflat = randomCloud(12, rng);
  // With x constant, the centred x values vanish and so does the first column of the correlation.
  // The closed form divides by that column's squared length.
  for (auto& p : xflat) p[0] = 2.5;
  // Cube and tetrahedron correlate with themselves to a multiple of the identity, 8 and 4 times,
  // so all three singular values coincide and the cubic has a triple root.
  const Rows cube = {{1, 1, 1}, {1, 1, -1}, {1, -1, 1}, {1, -1, -1}, {-1, 1, 1}, {-1, 1, -1}, {-1, -1, 1}, {-1, -1, -1}};
  const Rows tetra = {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}};

  struct Degenerate {
    const char* name;
    Rows first, second;
  };
  // Some results can be checked by hand. The two pairs are 3.742 and 3 apart, so each point misses
  // by half the difference, 0.371. The stretched lines differ by 0.5 per step, which over ten
  // points gives 1.436.
  const Degenerate cases[] = {
      {"one pair", {{1, 2, 3}}, {{-4, 5, 9}}},
      {"two pairs", {{0, 0, 0}, {1, 2, 3}}, {{5, 5, 5}, {5, 5, 8}}},
      {"two pairs equal length", {{0, 0, 0}, {3, 0, 0}}, {{1, 1, 1}, {1, 4, 1}}},
      {"two identical pairs", {{0.3, 7, -2}, {4, 1, 9}}, {{0.3, 7, -2}, {4, 1, 9}}},
      {"collinear rotated", line(10, 1.5, 1, 2, 3, 0.6, 0.8, 0), line(10, 1.5, -4, 0, 2, 0, 0, 1)},
      {"collinear stretched", line(10, 1.5, 1, 2, 3, 0.6, 0.8, 0), line(10, 2.0, -4, 0, 2, 0, 0, 1)},
      {"collinear against cloud", line(30, 1.0, 0, 0, 0, 1, 0, 0), cloud},
      {"coplanar identical", plane, plane},
      {"coplanar rotated", plane, transformed(plane, {true, false, 0.0}, rng)},
      {"coplanar mirrored", plane, transformed(plane, {true, true, 0.0}, rng)},
      {"all first x equal", xflat, transformed(xflat, {true, false, 0.4}, rng)},
      {"all first x equal, identical", xflat, xflat},
      {"identical", cloud, cloud},
      {"cube identical", cube, cube},
      {"cube rotated", cube, transformed(cube, {true, false, 0.0}, rng)},
      {"tetrahedron identical", tetra, tetra},
      {"tetrahedron mirrored", tetra, transformed(tetra, {true, true, 0.0}, rng)},
      {"all points equal", {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}, {{2, 0, 1}, {2, 0, 1}, {2, 0, 1}}},
  };
  for (const Degenerate& c : cases) {
    const double got = fastRmsdOf(c.first, c.second);
    const double expected = referenceRmsd(c.first, c.second);
    EXPECT_TRUE(std::isfinite(got)) << c.name;
    EXPECT_GE(got, 0.0) << c.name;
    // Near zero the square root magnifies rounding, so an expected exact fit gets the wider bound.
    EXPECT_NEAR(got, expected, expected < 1e-9 ? kExactFitFloor : 1e-6) << c.name;
  }
}

TEST(FastRmsd, NoPairsGivesZero) {
  double r = -1.0;
  fast_rmsd(nullptr, nullptr, 0, &r);
  EXPECT_EQ(r, 0.0);
  // Reset so that the second call has to write the zero itself.
  r = -1.0;
  fast_rmsd(nullptr, nullptr, -3, &r);
  EXPECT_EQ(r, 0.0);
}

TEST(FastRmsd, LeavesBothSetsCentred) {
  std::mt19937_64 rng(5);
  Rows first = randomCloud(77, rng);
  Rows second = transformed(first, {true, false, 0.5}, rng);
  double r;
  // Called directly, as the wrapper would centre only its own copies. Left uncentred, the second
  // set's sums would be near 77 x 17 = 1309.
  fast_rmsd(rowsOf(first), rowsOf(second), 77, &r);
  for (int i = 0; i < 3; i++) {
    double sf = 0.0, ss = 0.0;
    for (int k = 0; k < 77; k++) sf += first[k][i], ss += second[k][i];
    EXPECT_NEAR(sf, 0.0, 1e-11);
    EXPECT_NEAR(ss, 0.0, 1e-11);
  }
}

TEST(FastRmsd, SwappingTheSetsChangesOnlyRounding) {
  std::mt19937_64 rng(9);
  for (int n : {3, 8, 500}) {
    const Rows first = randomCloud(n, rng);
    // Only n = 8 is mirrored, so both signs of the determinant are covered. Swapping transposes
    // the correlation, which keeps its determinant and singular values.
    const Rows second = transformed(first, {true, n == 8, 0.7}, rng);
    EXPECT_NEAR(fastRmsdOf(first, second), fastRmsdOf(second, first), 1e-9) << n;
  }
}

// The closed form step by step, as a second transcription: on well
// conditioned sets fast_rmsd must give these very bits.
double closedFormTranscription(Rows first, Rows second) {
  const int n = static_cast<int>(first.size());
  double cf[3] = {0, 0, 0}, cs[3] = {0, 0, 0};
  for (int k = 0; k < n; k++)
    for (int i = 0; i < 3; i++) cf[i] = cf[i] + first[k][i], cs[i] = cs[i] + second[k][i];
  for (int i = 0; i < 3; i++) cf[i] = cf[i] / n, cs[i] = cs[i] / n;
  double r[3][3] = {}, e0 = 0;
  for (int k = 0; k < n; k++) {
    for (int i = 0; i < 3; i++) first[k][i] -= cf[i], second[k][i] -= cs[i];
    // The grouping and order of the additions are part of the test: floating-point sums depend on
    // them, and the results are compared for equal bits.
    for (int i = 0; i < 3; i++) e0 = (first[k][i] * first[k][i] + second[k][i] * second[k][i]) + e0;
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) r[i][j] = first[k][j] * second[k][i] + r[i][j];
  }
  e0 = 0.5 * e0;
  const double det = r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) +
                     r[0][1] * (r[1][2] * r[2][0] - r[1][0] * r[2][2]) +
                     r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
  // A determinant that isn't positive means the best orthogonal fit may be a reflection; the
  // smallest singular value then counts negatively.
  const double omega = det > 0 ? 1.0 : -1.0;
  auto col = [&](int p, int q) { return r[0][p] * r[0][q] + r[1][p] * r[1][q] + r[2][p] * r[2][q]; };
  // Dividing by s makes the first diagonal entry of the scaled matrix 1, hence the bare 1 in b and
  // the products without a00 in c and d. It needs s above zero.
  const double s = col(0, 0);
  const double a11 = col(1, 1) / s, a22 = col(2, 2) / s, a01 = col(0, 1) / s, a12 = col(1, 2) / s,
               a02 = col(0, 2) / s;
  const double b = -1 - a11 - a22;
  const double c = a11 * a22 + (a11 + a22) - a01 * a01 - a02 * a02 - a12 * a12;
  const double d = -2 * a01 * a02 * a12 + (a02 * a02 * a11 + (a01 * a01 * a22 + a12 * a12) - a11 * a22);
  // The roots of x^3 + bx^2 + cx + d are found by the trigonometric method, which needs q above
  // zero. A cube against itself has b = -3 and c = 3, so q = 0 and the quotient below is
  // undefined.
  const double q = (b * b + -3 * c) / 9, rr = (27 * d + (2 * b * b * b + -9 * b * c)) / 54;
  const double th = std::acos(rr / std::sqrt(q * q * q)), m = -2 * std::sqrt(q);
  double x[3] = {m * std::cos(th / 3), m * std::cos((th + 6.283185307179586) / 3),
                 m * std::cos((th - 6.283185307179586) / 3)};
  // Undoes the shift and the scaling, leaving the squared singular values.
  for (double& v : x) v = (v + b / -3) * s;
  int lo = 0;
  if (x[0] > x[2] && x[1] > x[2]) lo = 2;
  else if (x[0] > x[1] && x[2] > x[1]) lo = 1;
  const int ia = lo == 0 ? 1 : 0, ib = lo == 2 ? 1 : 2;
  // fabs keeps a root that rounding pushed just below zero from becoming NaN. The smallest root
  // goes last, with its sign.
  const double e = e0 - std::sqrt(std::fabs(x[ia])) - std::sqrt(std::fabs(x[ib])) - std::sqrt(std::fabs(x[lo])) * omega;
  return std::sqrt(std::fabs(2 * e / n));
}

// Smallest over largest eigenvalue of the set's scatter matrix.
double flatness(const Rows& set) {
  Eigen::Vector3d mean = Eigen::Vector3d::Zero();
  for (const auto& p : set) mean += Eigen::Vector3d(p[0], p[1], p[2]);
  mean /= static_cast<double>(set.size());
  Eigen::Matrix3d scatter = Eigen::Matrix3d::Zero();
  for (const auto& p : set) {
    const Eigen::Vector3d d = Eigen::Vector3d(p[0], p[1], p[2]) - mean;
    scatter += d * d.transpose();
  }
  const Eigen::Vector3d ev = Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d>(scatter).eigenvalues();
  // Eigen sorts these eigenvalues upwards, so the ratio runs from 0 for a flat set to 1 for an
  // even spread. The default box tends to (8/15)^2, about 0.28.
  return ev[0] / ev[2];
}

TEST(FastRmsd, WellConditionedSetsFollowTheClosedFormExactly) {
  std::mt19937_64 rng(13);
  int checked = 0;
  for (int rep = 0; rep < 100; rep++)
    for (int n : {4, 9, 64})
      for (bool mirror : {false, true}) {
        const Rows first = randomCloud(n, rng);
        const Rows second = transformed(first, {true, mirror, 0.8}, rng);
        // Both sets are drawn before this test, so skipping one doesn't alter those that follow.
        if (flatness(first) < 1e-2) continue;  // nearly coplanar: not the closed form's ground
        ++checked;
        ASSERT_EQ(fastRmsdOf(first, second), closedFormTranscription(first, second)) << n << " " << mirror;
      }
  // Of 600 combinations, 400 have 9 or 64 points, so some sets of four must also have been
  // compared.
  EXPECT_GT(checked, 400);
}

}  // namespace
