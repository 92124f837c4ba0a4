// Test fixtures: paired point sets and an independent SVD-based RMSD.
#pragma once

#include <Eigen/Dense>
#include <array>
#include <cmath>
#include <random>
#include <vector>

// RMSD tolerance for exact fits of the clouds below (spread about 11).
constexpr double kExactFitFloor = 5e-6;

using Rows = std::vector<std::array<double, 3>>;

inline double (*rowsOf(Rows& r))[3] { return reinterpret_cast<double (*)[3]>(r.data()); }

struct Transform {
  bool rotate = true;
  bool mirror = false;  // negate x after the rotation
  double noise = 0.0;   // uniform in [-noise, noise] per coordinate
  double shift = 17.0;  // added to every coordinate
};

// Points spread over a box of the given half-widths.
inline Rows randomCloud(int n, std::mt19937_64& rng, double wx = 15.0, double wy = 10.0, double wz = 8.0) {
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Rows r(n);
  for (auto& p : r) p = {wx * u(rng), wy * u(rng), wz * u(rng)};
  return r;
}

inline Eigen::Matrix3d randomRotation(std::mt19937_64& rng) {
  std::normal_distribution<double> g(0.0, 1.0);
  Eigen::Quaterniond q(g(rng), g(rng), g(rng), g(rng));
  return q.normalized().toRotationMatrix();
}

inline Rows transformed(const Rows& in, const Transform& t, std::mt19937_64& rng) {
  const Eigen::Matrix3d rot = t.rotate ? randomRotation(rng) : Eigen::Matrix3d::Identity();
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  Rows out(in.size());
  for (size_t k = 0; k < in.size(); k++) {
    Eigen::Vector3d p = rot * Eigen::Vector3d(in[k][0], in[k][1], in[k][2]);
    if (t.mirror) p[0] = -p[0];
    for (int i = 0; i < 3; i++) out[k][i] = p[i] + t.shift + t.noise * u(rng);
  }
  return out;
}

// Kabsch in long double: SVD of the correlation of the centred sets, the
// proper rotation, then the deviations of the superposed points themselves.
inline double referenceRmsd(const Rows& first, const Rows& second) {
  using M = Eigen::Matrix<long double, 3, 3>;
  using V = Eigen::Matrix<long double, 3, 1>;
  const size_t n = first.size();
  if (n == 0) return 0.0;
  V cf = V::Zero(), cs = V::Zero();
  for (size_t k = 0; k < n; k++)
    for (int i = 0; i < 3; i++) {
      cf[i] += first[k][i];
      cs[i] += second[k][i];
    }
  cf /= static_cast<long double>(n);
  cs /= static_cast<long double>(n);
  M h = M::Zero();
  for (size_t k = 0; k < n; k++) {
    V f, s;
    for (int i = 0; i < 3; i++) f[i] = first[k][i] - cf[i], s[i] = second[k][i] - cs[i];
    h += s * f.transpose();
  }
  Eigen::JacobiSVD<M> svd(h, Eigen::ComputeFullU | Eigen::ComputeFullV);
  M d = M::Identity();
  if ((svd.matrixV() * svd.matrixU().transpose()).determinant() < 0) d(2, 2) = -1;
  const M rot = svd.matrixV() * d * svd.matrixU().transpose();
  long double sum = 0;
  for (size_t k = 0; k < n; k++) {
    V f, s;
    for (int i = 0; i < 3; i++) f[i] = first[k][i] - cf[i], s[i] = second[k][i] - cs[i];
    sum += (f - rot * s).squaredNorm();
  }
  return static_cast<double>(std::sqrt(sum / n));
}
