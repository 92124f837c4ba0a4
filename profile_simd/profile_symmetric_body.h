// computeProfile of a whole chain with each pair's distance and weights
// computed once: the chain is cut into blocks of L residues and every tile of
// blocks I <= J is visited once, adding the weights to the sums of block I's
// residues (partners of J, in increasing order) and, transposed, to those of
// block J's residues (partners of I, in increasing order).
//
// Visiting the tiles as J = 0, 1, ... and I = 0 ... J keeps each residue's
// partners in increasing order: a residue of block R takes blocks 0 ... R - 1
// as the second block of tiles (I, R), then its own block, then blocks
// R + 1, ... as the first block of tiles (R, J).
//
// A pair that is no partner (|i - j| <= 1, or padding) gets the weight +0:
// adding it leaves a sum's bits as they were (no sum is ever -0), so the
// lanes need no other masking. That holds for finite coordinates only, which
// the caller checks.
//
// Included only by per-instruction-set sources, after profile_kernel_body.h.
// Ops adds to what that header describes: transposeD(D v[H]), the H x H
// transpose of H double vectors (H = W / 2 lanes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {
namespace profile_symmetric {

// Float vectors per block.
constexpr unsigned kBlockVectors = 2;

// Doubles aligned for vector loads, in one allocation.
struct AlignedDoubles {
  std::vector<double> store;
  double* data;
  explicit AlignedDoubles(size_t count) : store(count + 8, 0.0) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(store.data());
    data = reinterpret_cast<double*>((at + 63) & ~static_cast<uintptr_t>(63));
  }
};

}  // namespace profile_symmetric
}  // namespace

template <class Ops, unsigned Dim>
void profileChainSymmetric(const ProfileTask& task) {
  using namespace profile_body;
  using namespace profile_symmetric;
  using F = typename Ops::F;
  using D = typename Ops::D;
  using MD = typename Ops::MD;
  constexpr unsigned W = Ops::W;
  constexpr unsigned H = W / 2;
  constexpr unsigned L = W * kBlockVectors;  // residues per block
  constexpr unsigned V = L / H;              // double vectors per block
  const uint32_t n = task.n;
  if (n == 0) return;
  const uint32_t blocks = (n + L - 1) / L;
  const size_t padded = static_cast<size_t>(blocks) * L;

  // Coordinates padded with copies of the last residue (kept finite).
  std::vector<float> fx(padded), fy(padded), fz(padded);
  AlignedDoubles wide(3 * padded);
  double* wx = wide.data;
  double* wy = wx + padded;
  double* wz = wy + padded;
  for (size_t r = 0; r < padded; ++r) {
    const _point p = task.points[r < n ? r : n - 1];
    fx[r] = p.x;
    fy[r] = p.y;
    fz[r] = p.z;
    wx[r] = p.x;
    wy[r] = p.y;
    wz[r] = p.z;
  }
  // Per width: the weight sum and the centroid sums x, y, z of every
  // residue, each a double holding the float the plain code keeps.
  AlignedDoubles sums(static_cast<size_t>(Dim) * 4 * padded);
  auto sumsOf = [&](unsigned k, unsigned q) { return sums.data + (static_cast<size_t>(k) * 4 + q) * padded; };

  F squares[Dim];
  for (unsigned k = 0; k < Dim; ++k) squares[k] = Ops::set1(task.widths[k] * task.widths[k]);
  const D scale = Ops::set1d(kExpScale), bias = Ops::set1d(kExpBias);

  // Weights of the tile, [k][jj][ii], and their transpose, [k][ii][jj].
  AlignedDoubles tile(2 * static_cast<size_t>(Dim) * L * L);
  auto weightAt = [&](unsigned k, unsigned jj) { return tile.data + (static_cast<size_t>(k) * L + jj) * L; };
  auto transposedAt = [&](unsigned k, unsigned ii) {
    return tile.data + (static_cast<size_t>(Dim + k) * L + ii) * L;
  };

  // One accumulation step of H residues: s += w, c += p w, each rounded to float.
  auto add = [](D* a, D w, D px, D py, D pz) {
    a[0] = Ops::roundF(Ops::addd(a[0], w));
    a[1] = Ops::roundF(Ops::addd(Ops::muld(px, w), a[1]));
    a[2] = Ops::roundF(Ops::addd(Ops::muld(py, w), a[2]));
    a[3] = Ops::roundF(Ops::addd(Ops::muld(pz, w), a[3]));
  };
  auto loadSums = [&](D (*a)[V][4], size_t first) {
    for (unsigned k = 0; k < Dim; ++k)
      for (unsigned v = 0; v < V; ++v)
        for (unsigned q = 0; q < 4; ++q) a[k][v][q] = Ops::loadd(sumsOf(k, q) + first + v * H);
  };
  auto storeSums = [&](D (*a)[V][4], size_t first) {
    for (unsigned k = 0; k < Dim; ++k)
      for (unsigned v = 0; v < V; ++v)
        for (unsigned q = 0; q < 4; ++q) Ops::stored(sumsOf(k, q) + first + v * H, a[k][v][q]);
  };

  // Rows: the residues of block I take the partners of block J. With keep,
  // the weights are kept in the tile for the columns.
  auto rows = [&](uint32_t I, uint32_t J, bool masked, bool keep) {
    const size_t firstI = static_cast<size_t>(I) * L, firstJ = static_cast<size_t>(J) * L;
    F xi[kBlockVectors], yi[kBlockVectors], zi[kBlockVectors];
    for (unsigned b = 0; b < kBlockVectors; ++b) {
      xi[b] = Ops::loadu(fx.data() + firstI + b * W);
      yi[b] = Ops::loadu(fy.data() + firstI + b * W);
      zi[b] = Ops::loadu(fz.data() + firstI + b * W);
    }
    D a[Dim][V][4];
    loadSums(a, firstI);
    alignas(64) int64_t flags[L];
    for (unsigned jj = 0; jj < L; ++jj) {
      const size_t j = firstJ + jj;
      const F bx = Ops::set1(fx[j]), by = Ops::set1(fy[j]), bz = Ops::set1(fz[j]);
      F minusDd[kBlockVectors];
      for (unsigned b = 0; b < kBlockVectors; ++b)
        minusDd[b] = minusSquaredDistance<Ops>(xi[b], yi[b], zi[b], bx, by, bz);
      MD partner[V] = {};
      if (masked) {
        for (unsigned ii = 0; ii < L; ++ii) {
          const size_t i = firstI + ii;
          const bool real = i < n && j < n && (i > j ? i - j : j - i) > 1;
          flags[ii] = real ? -1 : 0;
        }
        for (unsigned v = 0; v < V; ++v) partner[v] = Ops::maskD(flags + v * H);
      }
      const D xj = Ops::set1d(wx[j]), yj = Ops::set1d(wy[j]), zj = Ops::set1d(wz[j]);
      for (unsigned k = 0; k < Dim; ++k) {
        for (unsigned b = 0; b < kBlockVectors; ++b) {
          const F y = Ops::div(minusDd[b], squares[k]);
          for (unsigned half = 0; half < 2; ++half) {
            const unsigned v = 2 * b + half;
            const D t = Ops::addd(Ops::muld(scale, half == 0 ? Ops::lo(y) : Ops::hi(y)), bias);
            D w = Ops::fastExpBits(t);
            if (masked) w = Ops::andM(w, partner[v]);
            if (keep) Ops::stored(weightAt(k, jj) + v * H, w);
            add(a[k][v], w, xj, yj, zj);
          }
        }
      }
    }
    storeSums(a, firstI);
  };

  // Columns: the residues of block J take the partners of block I, from the
  // weights the rows kept.
  auto columns = [&](uint32_t I, uint32_t J) {
    const size_t firstI = static_cast<size_t>(I) * L, firstJ = static_cast<size_t>(J) * L;
    for (unsigned k = 0; k < Dim; ++k)
      for (unsigned vj = 0; vj < V; ++vj)
        for (unsigned vi = 0; vi < V; ++vi) {
          D square[H];
          for (unsigned r = 0; r < H; ++r) square[r] = Ops::loadd(weightAt(k, vj * H + r) + vi * H);
          Ops::transposeD(square);
          for (unsigned r = 0; r < H; ++r) Ops::stored(transposedAt(k, vi * H + r) + vj * H, square[r]);
        }
    D a[Dim][V][4];
    loadSums(a, firstJ);
    for (unsigned ii = 0; ii < L; ++ii) {
      const size_t i = firstI + ii;
      const D xi = Ops::set1d(wx[i]), yi = Ops::set1d(wy[i]), zi = Ops::set1d(wz[i]);
      for (unsigned k = 0; k < Dim; ++k) {
        const double* w = transposedAt(k, ii);
        for (unsigned v = 0; v < V; ++v) add(a[k][v], Ops::loadd(w + v * H), xi, yi, zi);
      }
    }
    storeSums(a, firstJ);
  };

  for (uint32_t J = 0; J < blocks; ++J) {
    const bool lastHasPadding = J + 1 == blocks && padded != n;
    for (uint32_t I = 0; I < J; ++I) {
      rows(I, J, I + 1 == J || lastHasPadding, true);
      columns(I, J);
    }
    rows(J, J, true, false);
  }

  for (unsigned k = 0; k < Dim; ++k) {
    const double* s = sumsOf(k, 0);
    const double* cx = sumsOf(k, 1);
    const double* cy = sumsOf(k, 2);
    const double* cz = sumsOf(k, 3);
    for (uint32_t r = 0; r < n; ++r) {
      const float sum = static_cast<float>(s[r]);
      float value = 0.0f;
      if (sum > 0.0f) {
        const float ex = fx[r] - static_cast<float>(cx[r]) / sum;
        const float ey = fy[r] - static_cast<float>(cy[r]) / sum;
        const float ez = fz[r] - static_cast<float>(cz[r]) / sum;
        value = __builtin_sqrtf((ex * ex + ey * ey) + ez * ez);
      }
      task.values[static_cast<size_t>(r) * Dim + k] = value;
    }
  }
}
