/*
 * Superposes pairs of point sets and checks the RMSD, centre, shift and rotation that come back.
 * superpose gathers the outputs of calculate_rotation_rmsd in a Superposition, which the helpers
 * then turn into Eigen types, test for being a proper rotation and apply to the second set. The
 * RMSD has to agree with a reference, with fast_rmsd and with the distance measured after moving
 * the points. Inputs go from random clouds through degenerate shapes to no points and to
 * coordinates that are not numbers.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "point_sets.h"
#include "rmsd.h"

namespace {

// An RMSD cannot be negative, so -1 exposes a call that stored none. The arrays start
// uninitialised and may be read only after calculate_rotation_rmsd has filled them.
struct Superposition {
  double rmsd = -1.0;
  double centre[3], shift[3], rotation[3][3];
};

// The sets come in by value, so the caller's points stay as they were. The count is taken from
// first, and second must hold at least as many points.
Superposition superpose(Rows first, Rows second) {
  Superposition s;
  calculate_rotation_rmsd(rowsOf(first), rowsOf(second), static_cast<int>(first.size()), s.centre, s.shift,
                          s.rotation, &s.rmsd);
  return s;
}

double fastRmsdOf(Rows first, Rows second) {
  double r = -1.0;
  fast_rmsd(rowsOf(first), rowsOf(second), static_cast<int>(first.size()), &r);
  return r;
}

Eigen::Matrix3d matrixOf(const double m[3][3]) {
  Eigen::Matrix3d u;
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) u(i, j) = m[i][j];
  return u;
}

// RMSD of the second set moved by U (p - centre) + centre + shift.
double rmsdAfterMoving(const Rows& first, const Rows& second, const Superposition& s, double* worst = nullptr) {
  const Eigen::Matrix3d u = matrixOf(s.rotation);
  const Eigen::Vector3d c(s.centre[0], s.centre[1], s.centre[2]), t(s.shift[0], s.shift[1], s.shift[2]);
  double sum = 0.0, max = 0.0;
  for (size_t k = 0; k < first.size(); k++) {
    const Eigen::Vector3d p(second[k][0], second[k][1], second[k][2]);
    const Eigen::Vector3d f(first[k][0], first[k][1], first[k][2]);
    // Each point turns about the centre of the second set and is then shifted. At the best fit c +
    // t is the centroid of the first set.
    const double d = (u * (p - c) + c + t - f).norm();
    sum += d * d;
    max = std::max(max, d);
  }
  if (worst) *worst = max;
  return std::sqrt(sum / first.size());
}

void expectProperRotation(const Superposition& s, const std::string& what) {
  const Eigen::Matrix3d u = matrixOf(s.rotation);
  ASSERT_TRUE(u.allFinite()) << what;
  // Orthogonality alone would also admit a reflection, whose determinant is -1.
  EXPECT_NEAR(u.determinant(), 1.0, 1e-9) << what;
  EXPECT_LT((u.transpose() * u - Eigen::Matrix3d::Identity()).norm(), 1e-9) << what;
}

TEST(RotationRmsd, AgreesWithSvdKabschAndFastRmsd) {
  struct Case {
    int n;
    Transform t;
  };
  const Case cases[] = {{3, {true, false, 0.5}}, {4, {}},          {25, {true, false, 0.5}}, {2000, {true, false, 1.5}},
                        {6, {true, true, 0.0}},  {300, {true, true, 0.2}}, {40, {}}};
  std::mt19937_64 rng(21);
  for (const Case& c : cases)
    for (int rep = 0; rep < 10; rep++) {
      const Rows first = randomCloud(c.n, rng);
      const Rows second = transformed(first, c.t, rng);
      const Superposition s = superpose(first, second);
      const double expected = referenceRmsd(first, second);
      // Near an exact fit the RMSD is the root of a tiny residual, and the root enlarges rounding
      // error: 1e-16 becomes 1e-8. Such cases get their own tolerance.
      const double tolerance = expected < 1e-9 ? kExactFitFloor : 1e-6;
      EXPECT_NEAR(s.rmsd, expected, tolerance) << c.n << " " << c.t.mirror;
      EXPECT_NEAR(s.rmsd, fastRmsdOf(first, second), tolerance) << c.n << " " << c.t.mirror;
      expectProperRotation(s, "n=" + std::to_string(c.n));
    }
}

TEST(RotationRmsd, RotationMapsTheSecondSetOntoTheFirst) {
  std::mt19937_64 rng(23);
  for (int n : {4, 40, 800}) {
    const double noise = 0.05;
    const Rows first = randomCloud(n, rng);
    const Rows second = transformed(first, {true, false, noise, -31.0}, rng);
    const Superposition s = superpose(first, second);
    expectProperRotation(s, "noisy copy");
    double worst;
    EXPECT_NEAR(rmsdAfterMoving(first, second, s, &worst), s.rmsd, 1e-9) << n;
    // With noise 0.05 no single point may end more than 0.2 from its partner, which a good mean
    // alone would not show.
    EXPECT_LT(worst, 4.0 * noise) << n;
    for (int i = 0; i < 3; i++) {
      double mean = 0.0;
      for (const auto& p : second) mean += p[i];
      EXPECT_NEAR(s.centre[i], mean / n, 1e-12);
    }
  }
}

TEST(RotationRmsd, MirrorImageStillGetsAProperRotation) {
  std::mt19937_64 rng(29);
  const Rows first = randomCloud(60, rng);
  const Rows second = transformed(first, {true, true, 0.0}, rng);
  const Superposition s = superpose(first, second);
  expectProperRotation(s, "mirror");
  // Sixty random points cannot be turned onto their mirror image, so an RMSD near zero would mean
  // that a reflection had been used.
  EXPECT_GT(s.rmsd, 1.0);
  EXPECT_NEAR(s.rmsd, fastRmsdOf(first, second), 1e-6);
  EXPECT_NEAR(rmsdAfterMoving(first, second, s), s.rmsd, 1e-9);
}

// Gives n points step apart, starting at origin. dir may have any length but zero, as it is
// normalised: step 1.2 along {1, 1, 0} adds about 0.849 to x and to y per point.
Rows line(int n, double step, const Eigen::Vector3d& origin, const Eigen::Vector3d& dir) {
  Rows r(n);
  for (int k = 0; k < n; k++) {
    const Eigen::Vector3d p = origin + k * step * dir.normalized();
    r[k] = {p[0], p[1], p[2]};
  }
  return r;
}

TEST(RotationRmsd, DegenerateInputsGiveAProperRotationAndTheRightRmsd) {
  std::mt19937_64 rng(31);
  Rows plane = randomCloud(20, rng);
  // Centred points in a plane give a correlation matrix of rank two at most, points on a line rank
  // one and a single point rank zero, so some axes of the rotation are not fixed by the data.
  for (auto& p : plane) p[2] = -3.0;
  Rows xflat = randomCloud(15, rng);
  for (auto& p : xflat) p[0] = 1.0;
  const Rows cloud = randomCloud(12, rng);
  struct Degenerate {
    const char* name;
    Rows first, second;
  };
  // Two pairs can be worked by hand: the segments are 3.742 and 3 long, so after centring and
  // turning each end is off by half the difference and the RMSD is 0.371. The opposite pairs need
  // a half turn and then fit exactly.
  const Degenerate cases[] = {
      {"one pair", {{1, 2, 3}}, {{7, -1, 0}}},
      {"two pairs", {{0, 0, 0}, {1, 2, 3}}, {{5, 5, 5}, {5, 5, 8}}},
      {"two identical pairs", {{1, 0, 2}, {4, 4, 4}}, {{1, 0, 2}, {4, 4, 4}}},
      {"two pairs, opposite", {{0, 0, 0}, {2, 0, 0}}, {{2, 0, 0}, {0, 0, 0}}},
      {"collinear rotated", line(8, 1.2, {1, 2, 3}, {1, 1, 0}), line(8, 1.2, {0, 0, 0}, {0, -1, 2})},
      {"collinear same line", line(8, 1.2, {1, 2, 3}, {0, 0, 1}), line(8, 1.2, {5, 2, 3}, {0, 0, 1})},
      {"collinear against cloud", line(12, 1.0, {0, 0, 0}, {1, 0, 0}), cloud},
      {"coplanar identical", plane, plane},
      {"coplanar rotated", plane, transformed(plane, {true, false, 0.0}, rng)},
      {"coplanar mirrored", plane, transformed(plane, {true, true, 0.0}, rng)},
      {"all first x equal", xflat, transformed(xflat, {true, false, 0.3}, rng)},
      {"identical", cloud, cloud},
      {"all points equal", {{1, 1, 1}, {1, 1, 1}}, {{3, 0, 1}, {3, 0, 1}}},
  };
  for (const Degenerate& c : cases) {
    const Superposition s = superpose(c.first, c.second);
    const double expected = referenceRmsd(c.first, c.second);
    const double tolerance = expected < 1e-9 ? kExactFitFloor : 1e-6;
    EXPECT_TRUE(std::isfinite(s.rmsd)) << c.name;
    EXPECT_NEAR(s.rmsd, expected, tolerance) << c.name;
    // Many rotations fit a degenerate set equally well, so the test asks for a proper one with the
    // right RMSD and not for a particular matrix.
    expectProperRotation(s, c.name);
    EXPECT_NEAR(rmsdAfterMoving(c.first, c.second, s), expected, 1e-6) << c.name;
  }
}

TEST(RotationRmsd, NoPairsGivesZeroAndIdentity) {
  Superposition s;
  // With a count of 0 the null row pointers must not be followed.
  calculate_rotation_rmsd(nullptr, nullptr, 0, s.centre, s.shift, s.rotation, &s.rmsd);
  EXPECT_EQ(s.rmsd, 0.0);
  EXPECT_TRUE(matrixOf(s.rotation).isIdentity(0.0));
}

// A not-a-number coordinate keeps the Jacobi sweeps from converging.
TEST(RotationRmsd, FailedDecompositionReportsAndStoresDefinedValues) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Rows first = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {nan, 0, 1}};
  const Rows second = {{0, 0, 0}, {1, 0, 0}, {0, 2, 0}, {0, 0, 1}};
  testing::internal::CaptureStdout();
  const Superposition s = superpose(first, second);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Too many iterations in jacobi3\nconvergence failed\n");
  EXPECT_TRUE(matrixOf(s.rotation).isIdentity(0.0));
  EXPECT_TRUE(std::isnan(s.rmsd));
  // This call comes after the capture has ended, so only its result is checked and not what it
  // prints.
  EXPECT_TRUE(std::isnan(fastRmsdOf(first, second)));
}

TEST(RotationMatrix, LeavesOutputsUnwrittenOnFailure) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  double corr[3][3] = {{1, 0, 0}, {0, nan, 0}, {0, 0, 1}};
  // The sevens are markers: unlike calculate_rotation_rmsd, which stores an identity and a NaN on
  // failure, this function has to leave both outputs as it found them.
  double rotation[3][3] = {{7, 7, 7}, {7, 7, 7}, {7, 7, 7}};
  double residual = 7.0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(calculate_rotation_matrix(corr, rotation, 1.0, &residual), 0);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(residual, 7.0);
  for (auto& row : rotation)
    for (double v : row) EXPECT_EQ(v, 7.0);
}

}  // namespace
