/*
 * Checks jacobi3 and diagonalize_symmetric, which find the eigenvalues and eigenvectors of a
 * symmetric 3x3 matrix. Results are held against the defining equation a v = value v, against
 * orthonormality and against Eigen's own solver. jacobi3 leaves the eigenvectors in columns and
 * the values unsorted, while diagonalize_symmetric sorts the values descending and puts the
 * matching vectors in rows. Both return 1 on success and 0 on failure and print a failure to
 * stdout, so the failure tests capture stdout around the call.
 */
#include <gtest/gtest.h>

#include <Eigen/Dense>
#include <cmath>
#include <limits>
#include <random>

#include "rmsd.h"

namespace {

TEST(Jacobi3, DiagonalMatrixReturnsBeforeAnyRotation) {
  double m[3][3] = {{3, 0, 0}, {0, -1, 0}, {0, 0, 5}};
  double values[3], vectors[3][3];
  // Starts at an impossible count, so the 0 expected below must have been written by the call.
  int count = -1;
  testing::internal::CaptureStdout();
  EXPECT_EQ(jacobi3(m, values, vectors, &count), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(count, 0);
  EXPECT_EQ(values[0], 3.0);
  EXPECT_EQ(values[1], -1.0);
  EXPECT_EQ(values[2], 5.0);
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) EXPECT_EQ(vectors[i][j], i == j ? 1.0 : 0.0);
}

TEST(Jacobi3, DecomposesSymmetricMatricesFromTheUpperTriangle) {
  std::mt19937_64 rng(41);
  std::uniform_real_distribution<double> u(-10.0, 10.0);
  for (int rep = 0; rep < 50; rep++) {
    Eigen::Matrix3d a;
    for (int i = 0; i < 3; i++)
      for (int j = i; j < 3; j++) a(i, j) = a(j, i) = u(rng);
    double m[3][3];
    // Entries of a stay within 10 in size, so a 1e9 that entered the arithmetic would ruin the
    // residual checks below.
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) m[i][j] = j >= i ? a(i, j) : 1e9;  // lower triangle is never read
    double values[3], vectors[3][3];
    int count;
    ASSERT_EQ(jacobi3(m, values, vectors, &count), 1);
    EXPECT_GT(count, 0);
    for (int i = 0; i < 3; i++) {
      EXPECT_EQ(m[i][i], a(i, i)) << "diagonal written";
      for (int j = 0; j < i; j++) EXPECT_EQ(m[i][j], 1e9) << "lower triangle written";
    }
    Eigen::Matrix3d v;
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) v(i, j) = vectors[i][j];
    EXPECT_LT((v.transpose() * v - Eigen::Matrix3d::Identity()).norm(), 1e-13);
    // The bound scales with the norm of a because rounding error in the product grows with the
    // entries.
    for (int k = 0; k < 3; k++)
      EXPECT_LT((a * v.col(k) - values[k] * v.col(k)).norm(), 1e-12 * a.norm()) << k;
  }
}

TEST(Jacobi3, NotANumberFailsAfterFiftySweeps) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  double m[3][3] = {{1, nan, 0}, {nan, 2, 1}, {0, 1, 3}};
  double values[3], vectors[3][3];
  int count;
  testing::internal::CaptureStdout();
  EXPECT_EQ(jacobi3(m, values, vectors, &count), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Too many iterations in jacobi3\n");
}

TEST(DiagonalizeSymmetric, TiesGoToTheLaterIndex) {
  double m[3][3] = {{2, 0, 0}, {0, 2, 0}, {0, 0, 1}};
  double rows[3][3], values[3];
  ASSERT_EQ(diagonalize_symmetric(m, rows, values), 1);
  EXPECT_EQ(values[0], 2.0);
  EXPECT_EQ(values[1], 2.0);
  EXPECT_EQ(values[2], 1.0);
  // Values 0 and 1 are both 2, so the first row is axis 1 and the second is axis 0.
  const double expected[3][3] = {{0, 1, 0}, {1, 0, 0}, {0, 0, 1}};
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) EXPECT_EQ(rows[i][j], expected[i][j]) << i << j;
}

TEST(DiagonalizeSymmetric, SortsDescendingWithEigenvectorRows) {
  std::mt19937_64 rng(43);
  std::uniform_real_distribution<double> u(-5.0, 5.0);
  for (int rep = 0; rep < 20; rep++) {
    Eigen::Matrix3d a;
    double m[3][3];
    for (int i = 0; i < 3; i++)
      for (int j = i; j < 3; j++) m[i][j] = m[j][i] = a(i, j) = a(j, i) = u(rng);
    double rows[3][3], values[3];
    ASSERT_EQ(diagonalize_symmetric(m, rows, values), 1);
    // With three values ref[2 - k] reverses the order, so k = 0 meets the largest.
    const Eigen::Vector3d ref = Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d>(a).eigenvalues();  // ascending
    for (int k = 0; k < 3; k++) {
      EXPECT_NEAR(values[k], ref[2 - k], 1e-12);
      const Eigen::Vector3d v(rows[k][0], rows[k][1], rows[k][2]);
      // The sign of an eigenvector is free, and this residual is equally small for v and -v.
      EXPECT_LT((a * v - values[k] * v).norm(), 1e-12);
    }
  }
}

TEST(DiagonalizeSymmetric, ReportsJacobiFailure) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  double m[3][3] = {{nan, 1, 0}, {1, 2, 0}, {0, 0, 3}};
  double rows[3][3], values[3];
  testing::internal::CaptureStdout();
  EXPECT_EQ(diagonalize_symmetric(m, rows, values), 0);
  // The first line comes from jacobi3, the second is added on top of it by diagonalize_symmetric.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Too many iterations in jacobi3\nconvergence failed\n");
}

}  // namespace
