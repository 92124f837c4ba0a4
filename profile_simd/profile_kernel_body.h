// The profile kernels, written once over a vector-operations type Ops.
// Included only by the per-instruction-set sources, each with its own Ops in
// an anonymous namespace, so every instantiation is compiled for that
// instruction set alone (no inline function here is shared across sources).
//
// The scalar tails call builtins rather than <cmath>'s inline functions for
// the same reason.
//
// Ops provides: W float lanes of F, W / 2 double lanes of D (a vector of
// residues is one F or two D halves, low lanes first); MD, a per-double-lane
// flag; MF, a per-float-lane flag; and
//   F: set1, load, add, sub, mul, div, sqrt, neg, narrow(D lo, D hi),
//      selectF(MF, a, b) (a where set), maskF(int32 flags)
//   D: set1d, loadd, stored, addd, subd, muld, lo(F), hi(F), roundF (to
//      float and back), fastExpBits(t) (fastExp from its t), scale2k (2^k
//      from the rounding sum, see below), ltd, neqd (true for NaN),
//      selectD(MD, a, b), maskD(int64 flags), orM, andM, anyM, allM.
#pragma once

#include <cstdint>
#include <type_traits>

#include "profile_kernels.h"

namespace {
namespace profile_body {

// Vectors of residues per profile call: more independent sums in flight.
constexpr unsigned kProfileVectors = 4;

// fastExp: t = kExpScale * y + kExpBias in double.
constexpr double kExpScale = 1512775.3951951857;
constexpr double kExpBias = 1072632447.0;

// The laplace weights. Below kNilBelow the library exp is below 2^-150, so
// the weight narrows to 0 and leaves every float sum it is added to as it was
// (a weight of 0 does the same). Inside [kNilBelow, 0] an approximation ea
// with |ea - exp(y)| <= 2^-44 exp(y) (checked for every float y by
// bench/profile_simd/check_exp_bracket) gives lo = ea (1 - 2^-40) < exp(y) <
// hi = ea (1 + 2^-40); rounding is monotone, so wherever lo and hi round to
// the same float (the weight, and the weight sum) that float is the one the
// library exp gives. Elsewhere the lane calls the library exp.
constexpr float kNilBelow = -105.0f;
constexpr double kBelow = 1.0 - 0x1p-40;
constexpr double kAbove = 1.0 + 0x1p-40;
constexpr double kLog2e = 1.4426950408889634;
constexpr double kLn2Hi = 0x1.62e42fee00000p-1;  // 32 significant bits: k * kLn2Hi is exact
constexpr double kLn2Lo = 0x1.a39ef35793c76p-33;
constexpr double kRoundSum = 0x1.8p52;            // x + kRoundSum rounds x to an integer

constexpr float kSigma1Squared = 5.0f * 5.0f;
constexpr float kSigma2Squared = 14.5f * 14.5f;

template <class Ops>
inline typename Ops::D expApprox(typename Ops::D y) {
  using D = typename Ops::D;
  const D sum = Ops::addd(Ops::muld(y, Ops::set1d(kLog2e)), Ops::set1d(kRoundSum));
  const D k = Ops::subd(sum, Ops::set1d(kRoundSum));
  const D r = Ops::subd(Ops::subd(y, Ops::muld(k, Ops::set1d(kLn2Hi))), Ops::muld(k, Ops::set1d(kLn2Lo)));
  // e^r = (e^(r/4))^4, the Taylor series of e^q, q = r/4 (|q| <= 0.087), to
  // q^8, summed in Estrin's order.
  const D q = Ops::muld(r, Ops::set1d(0.25));
  const D q2 = Ops::muld(q, q);
  const D q4 = Ops::muld(q2, q2);
  auto pair = [&](double a, double b) { return Ops::addd(Ops::set1d(a), Ops::muld(q, Ops::set1d(b))); };
  const D low = Ops::addd(Ops::addd(Ops::set1d(1.0), q), Ops::muld(q2, pair(1.0 / 2, 1.0 / 6)));
  const D high = Ops::addd(pair(1.0 / 24, 1.0 / 120), Ops::muld(q2, pair(1.0 / 720, 1.0 / 5040)));
  D p = Ops::addd(low, Ops::muld(q4, Ops::addd(high, Ops::muld(q4, Ops::set1d(1.0 / 40320)))));
  p = Ops::muld(p, p);
  p = Ops::muld(p, p);
  return Ops::muld(p, Ops::scale2k(sum));
}

// -(d d) for d the float distance of the residues (x, y, z) from the
// partner (bx, by, bz), each operation rounded to float as the plain code does.
template <class Ops>
inline typename Ops::F minusSquaredDistance(typename Ops::F x, typename Ops::F y, typename Ops::F z,
                                            typename Ops::F bx, typename Ops::F by, typename Ops::F bz) {
  using F = typename Ops::F;
  const F dx = Ops::sub(x, bx);
  const F dy = Ops::sub(y, by);
  const F dz = Ops::sub(z, bz);
  // The double square root of a float, rounded to float, is the float one.
  const F d = Ops::sqrt(Ops::add(Ops::add(Ops::mul(dx, dx), Ops::mul(dy, dy)), Ops::mul(dz, dz)));
  return Ops::neg(Ops::mul(d, d));
}

// Flags of the lanes whose residue first + l has j as a partner (|i - j| > 1).
template <unsigned W>
inline void partnerFlags(uint32_t first, uint32_t j, int32_t* f32, int64_t* f64) {
  for (unsigned l = 0; l < W; ++l) {
    const uint32_t i = first + l;
    const bool partner = (i > j ? i - j : j - i) > 1;
    f32[l] = partner ? -1 : 0;
    f64[l] = partner ? -1 : 0;
  }
}

// Calls step(j, masked) for j = 0 ... n - 1; masked is std::true_type near
// the block, where some lanes have j as no partner.
template <unsigned W, class Step>
inline void forEachPartner(uint32_t first, uint32_t n, Step&& step) {
  const uint32_t near = first >= 1 ? first - 1 : 0;
  const uint32_t far = first + W + 1 < n ? first + W + 1 : n;
  uint32_t j = 0;
  for (; j < near; ++j) step(j, std::false_type{});
  for (; j < far; ++j) step(j, std::true_type{});
  for (; j < n; ++j) step(j, std::false_type{});
}

}  // namespace profile_body
}  // namespace

// computeProfile for residues first ... first + B W - 1: the two passes of the
// plain code folded into one (the centroid sums do not depend on the weight
// sum; they are dropped where it is not positive).
template <class Ops, unsigned Dim, unsigned B>
void profileBlock(const ProfileTask& task, uint32_t first) {
  using namespace profile_body;
  using F = typename Ops::F;
  using D = typename Ops::D;
  using MD = typename Ops::MD;
  constexpr unsigned W = Ops::W;
  constexpr unsigned H = W / 2;
  constexpr unsigned L = W * B;  // residues, B vectors of W
  const uint32_t n = task.n;
  const _point* points = task.points;
  const double* wide = task.wide;

  alignas(64) float xs[L], ys[L], zs[L];
  for (unsigned l = 0; l < L; ++l) {
    const uint32_t i = first + l < n ? first + l : n - 1;
    xs[l] = points[i].x;
    ys[l] = points[i].y;
    zs[l] = points[i].z;
  }
  F xi[B], yi[B], zi[B];
  for (unsigned b = 0; b < B; ++b) {
    xi[b] = Ops::load(xs + b * W);
    yi[b] = Ops::load(ys + b * W);
    zi[b] = Ops::load(zs + b * W);
  }
  F squares[Dim];
  for (unsigned k = 0; k < Dim; ++k) squares[k] = Ops::set1(task.widths[k] * task.widths[k]);
  const D scale = Ops::set1d(kExpScale), bias = Ops::set1d(kExpBias);

  // Per width and half vector: weight sum, then the centroid sums x, y, z,
  // each a double that holds the float the plain code keeps.
  D acc[Dim][2 * B][4];
  for (unsigned k = 0; k < Dim; ++k)
    for (unsigned h = 0; h < 2 * B; ++h)
      for (unsigned q = 0; q < 4; ++q) acc[k][h][q] = Ops::set1d(0.0);

  alignas(64) int32_t f32[L];
  alignas(64) int64_t f64[L];
  forEachPartner<L>(first, n, [&](uint32_t j, auto masked) {
    constexpr bool Masked = decltype(masked)::value;
    const _point pj = points[j];
    const F bx = Ops::set1(pj.x), by = Ops::set1(pj.y), bz = Ops::set1(pj.z);
    F minusDd[B];
    for (unsigned b = 0; b < B; ++b) minusDd[b] = minusSquaredDistance<Ops>(xi[b], yi[b], zi[b], bx, by, bz);
    const D xj = Ops::set1d(wide[3 * j]), yj = Ops::set1d(wide[3 * j + 1]), zj = Ops::set1d(wide[3 * j + 2]);
    MD partner[2 * B] = {};
    if constexpr (Masked) {
      partnerFlags<L>(first, j, f32, f64);
      for (unsigned h = 0; h < 2 * B; ++h) partner[h] = Ops::maskD(f64 + h * H);
    }
    for (unsigned k = 0; k < Dim; ++k) {
      for (unsigned b = 0; b < B; ++b) {
        const F y = Ops::div(minusDd[b], squares[k]);
        for (unsigned half = 0; half < 2; ++half) {
          const unsigned h = 2 * b + half;
          const D t = Ops::addd(Ops::muld(scale, half == 0 ? Ops::lo(y) : Ops::hi(y)), bias);
          const D w = Ops::fastExpBits(t);
          D* a = acc[k][h];
          const D s = Ops::roundF(Ops::addd(a[0], w));
          const D cx = Ops::roundF(Ops::addd(Ops::muld(xj, w), a[1]));
          const D cy = Ops::roundF(Ops::addd(Ops::muld(yj, w), a[2]));
          const D cz = Ops::roundF(Ops::addd(Ops::muld(zj, w), a[3]));
          if constexpr (Masked) {
            a[0] = Ops::selectD(partner[h], s, a[0]);
            a[1] = Ops::selectD(partner[h], cx, a[1]);
            a[2] = Ops::selectD(partner[h], cy, a[2]);
            a[3] = Ops::selectD(partner[h], cz, a[3]);
          } else {
            a[0] = s;
            a[1] = cx;
            a[2] = cy;
            a[3] = cz;
          }
        }
      }
    }
  });

  alignas(64) double sums[4][L];
  for (unsigned k = 0; k < Dim; ++k) {
    for (unsigned h = 0; h < 2 * B; ++h)
      for (unsigned q = 0; q < 4; ++q) Ops::stored(sums[q] + h * H, acc[k][h][q]);
    for (unsigned l = 0; l < L && first + l < n; ++l) {
      const float s = static_cast<float>(sums[0][l]);
      float value = 0.0f;
      if (s > 0.0f) {
        const float ex = xs[l] - static_cast<float>(sums[1][l]) / s;
        const float ey = ys[l] - static_cast<float>(sums[2][l]) / s;
        const float ez = zs[l] - static_cast<float>(sums[3][l]) / s;
        value = __builtin_sqrtf((ex * ex + ey * ey) + ez * ez);
      }
      task.values[(first + l) * Dim + k] = value;
    }
  }
}

// laplaceSeq for residues first ... first + W - 1, both widths in one pass
// over the partners.
template <class Ops>
void laplaceBlock(const LaplaceTask& task, uint32_t first) {
  using namespace profile_body;
  using F = typename Ops::F;
  using D = typename Ops::D;
  using MD = typename Ops::MD;
  using MF = typename Ops::MF;
  constexpr unsigned W = Ops::W;
  constexpr unsigned H = W / 2;
  const uint32_t n = task.n;
  const float* c = task.coordinates;

  alignas(64) float xs[W], ys[W], zs[W];
  for (unsigned l = 0; l < W; ++l) {
    const size_t i = first + l < n ? first + l : n - 1;
    xs[l] = c[3 * i];
    ys[l] = c[3 * i + 1];
    zs[l] = c[3 * i + 2];
  }
  const F xi = Ops::load(xs), yi = Ops::load(ys), zi = Ops::load(zs);
  const F squares[2] = {Ops::set1(kSigma1Squared), Ops::set1(kSigma2Squared)};
  const D nilBelow = Ops::set1d(kNilBelow), zero = Ops::set1d(0.0);
  const D below = Ops::set1d(kBelow), above = Ops::set1d(kAbove);

  D sums[2][2];  // per width and half, a double holding the float sum
  F cx[2], cy[2], cz[2];
  for (unsigned m = 0; m < 2; ++m) {
    sums[m][0] = sums[m][1] = zero;
    cx[m] = cy[m] = cz[m] = Ops::set1(0.0f);
  }

  alignas(64) int32_t f32[W];
  alignas(64) int64_t f64[W];
  alignas(64) double argument[H], sumIn[H], sumOut[H], weightOut[H];
  forEachPartner<W>(first, n, [&](uint32_t j, auto masked) {
    constexpr bool Masked = decltype(masked)::value;
    const F xj = Ops::set1(c[3 * static_cast<size_t>(j)]);
    const F yj = Ops::set1(c[3 * static_cast<size_t>(j) + 1]);
    const F zj = Ops::set1(c[3 * static_cast<size_t>(j) + 2]);
    const F minusDd = minusSquaredDistance<Ops>(xi, yi, zi, xj, yj, zj);
    MD partner[2] = {};
    MF partnerF = {};
    if constexpr (Masked) {
      partnerFlags<W>(first, j, f32, f64);
      partner[0] = Ops::maskD(f64);
      partner[1] = Ops::maskD(f64 + H);
      partnerF = Ops::maskF(f32);
    }
    for (unsigned m = 0; m < 2; ++m) {
      const F y = Ops::div(minusDd, squares[m]);
      D weight[2];
      for (unsigned h = 0; h < 2; ++h) {
        const D yd = h == 0 ? Ops::lo(y) : Ops::hi(y);
        const MD nil = Ops::ltd(yd, nilBelow);
        if (Ops::allM(nil)) {
          // Every weight is 0 and leaves its sum as it was.
          weight[h] = zero;
          continue;
        }
        const D ea = Ops::selectD(nil, zero, expApprox<Ops>(yd));
        const D lo = Ops::muld(ea, below), hi = Ops::muld(ea, above);
        const D wLo = Ops::roundF(lo), wHi = Ops::roundF(hi);
        const D sLo = Ops::roundF(Ops::addd(sums[m][h], lo)), sHi = Ops::roundF(Ops::addd(sums[m][h], hi));
        MD open = Ops::orM(Ops::neqd(wLo, wHi), Ops::neqd(sLo, sHi));
        if constexpr (Masked) open = Ops::andM(open, partner[h]);
        D sum = sLo;
        weight[h] = wLo;
        if (Ops::anyM(open)) {
          // Some lane needs the library exp: the whole half takes it.
          Ops::stored(argument, yd);
          Ops::stored(sumIn, sums[m][h]);
          for (unsigned l = 0; l < H; ++l) {
            const double w = laplaceWeightExact(static_cast<float>(argument[l]));
            weightOut[l] = static_cast<float>(w);
            sumOut[l] = static_cast<float>(sumIn[l] + w);
          }
          sum = Ops::loadd(sumOut);
          weight[h] = Ops::loadd(weightOut);
        }
        sums[m][h] = Masked ? Ops::selectD(partner[h], sum, sums[m][h]) : sum;
      }
      const F e = Ops::narrow(weight[0], weight[1]);
      const F nx = Ops::add(Ops::mul(xj, e), cx[m]);
      const F ny = Ops::add(Ops::mul(yj, e), cy[m]);
      const F nz = Ops::add(Ops::mul(zj, e), cz[m]);
      if constexpr (Masked) {
        cx[m] = Ops::selectF(partnerF, nx, cx[m]);
        cy[m] = Ops::selectF(partnerF, ny, cy[m]);
        cz[m] = Ops::selectF(partnerF, nz, cz[m]);
      } else {
        cx[m] = nx;
        cy[m] = ny;
        cz[m] = nz;
      }
    }
  });

  alignas(64) double s[W];
  alignas(64) float sx[W], sy[W], sz[W];
  for (unsigned m = 0; m < 2; ++m) {
    Ops::stored(s, sums[m][0]);
    Ops::stored(s + H, sums[m][1]);
    Ops::store(sx, cx[m]);
    Ops::store(sy, cy[m]);
    Ops::store(sz, cz[m]);
    for (unsigned l = 0; l < W && first + l < n; ++l) {
      const float sum = static_cast<float>(s[l]);
      float value = 0.0f;
      if (sum > 0.0f) {
        const float ex = xs[l] - sx[l] / sum;
        const float ey = ys[l] - sy[l] / sum;
        const float ez = zs[l] - sz[l] / sum;
        value = static_cast<float>(__builtin_sqrt(static_cast<double>((ex * ex + ey * ey) + ez * ez)));
      }
      task.output[2 * static_cast<size_t>(first + l) + m] = value;
    }
  }
}

template <class Ops>
void expApproxMany(const float* y, double* out, uint32_t n) {
  using D = typename Ops::D;
  constexpr unsigned H = Ops::W / 2;
  alignas(64) double in[H], res[H];
  for (uint32_t at = 0; at < n; at += H) {
    const uint32_t count = n - at < H ? n - at : H;
    for (unsigned l = 0; l < H; ++l) in[l] = l < count ? y[at + l] : 0.0;
    const D v = Ops::loadd(in);
    Ops::stored(res, profile_body::expApprox<Ops>(v));
    for (unsigned l = 0; l < count; ++l) out[at + l] = res[l];
  }
}

template <class Ops>
ProfileKernelSet makeProfileKernelSet(const char* name) {
  ProfileKernelSet set;
  set.name = name;
  set.lanes = Ops::W;
  set.profileResidues = Ops::W * profile_body::kProfileVectors;
  set.profile[0] = &profileBlock<Ops, 1, profile_body::kProfileVectors>;
  set.profile[1] = &profileBlock<Ops, 2, profile_body::kProfileVectors>;
  set.profileChain[0] = nullptr;
  set.profileChain[1] = nullptr;
  set.laplace = &laplaceBlock<Ops>;
  set.expApprox = &expApproxMany<Ops>;
  return set;
}
