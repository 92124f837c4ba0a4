#include "gapless_starts.h"

#include <algorithm>

#include "tm_score.h"

namespace {

constexpr uint32_t kStride = 2;

}  // namespace

std::vector<Alignment> bestGaplessThreadings(const ChainCoords& a, const ChainCoords& b, double d0,
                                             uint32_t count) {
  std::vector<Alignment> out;
  const int32_t la = static_cast<int32_t>(a.size()), lb = static_cast<int32_t>(b.size());
  const int32_t minOverlap = std::max<int32_t>(3, std::min(la, lb) / 2);
  if (count == 0 || std::min(la, lb) < 3) return out;

  struct Shift {
    double sum;
    int32_t shift;  // b index - a index
  };
  std::vector<Shift> shifts;
  PairedCoords sample;
  std::vector<uint32_t> idx;
  const double inv = 1.0 / (d0 * d0);
  for (int32_t shift = -(la - minOverlap); shift <= lb - minOverlap; ++shift) {
    const int32_t i0 = std::max(0, -shift), i1 = std::min(la, lb - shift);
    if (i1 - i0 < minOverlap) continue;
    sample.fx.clear(), sample.fy.clear(), sample.fz.clear();
    sample.mx.clear(), sample.my.clear(), sample.mz.clear();
    for (int32_t i = i0; i < i1; i += kStride) {
      sample.fx.push_back(a.x[i]);
      sample.fy.push_back(a.y[i]);
      sample.fz.push_back(a.z[i]);
      sample.mx.push_back(b.x[i + shift]);
      sample.my.push_back(b.y[i + shift]);
      sample.mz.push_back(b.z[i + shift]);
    }
    const uint32_t n = sample.size();
    idx.resize(n);
    for (uint32_t k = 0; k < n; ++k) idx[k] = k;
    // Superpositions on the whole overlap and on each of its thirds, scored
    // on the sample.
    double sum = 0.0;
    for (uint32_t part = 0; part < 4; ++part) {
      const uint32_t from = part == 0 ? 0 : (part - 1) * n / 3;
      const uint32_t to = part == 0 ? n : part * n / 3;
      if (to - from < 3) continue;
      const Rigid g = fitRigid(sample.fixed(), sample.moving(), idx.data() + from, to - from);
      double t = 0.0;
      for (uint32_t k = 0; k < n; ++k) {
        const double x = sample.mx[k], y = sample.my[k], z = sample.mz[k];
        const double dx = g.r[0][0] * x + g.r[0][1] * y + g.r[0][2] * z + g.t[0] - sample.fx[k];
        const double dy = g.r[1][0] * x + g.r[1][1] * y + g.r[1][2] * z + g.t[1] - sample.fy[k];
        const double dz = g.r[2][0] * x + g.r[2][1] * y + g.r[2][2] * z + g.t[2] - sample.fz[k];
        t += 1.0 / (1.0 + (dx * dx + dy * dy + dz * dz) * inv);
      }
      if (t > sum) sum = t;
    }
    shifts.push_back({sum, shift});
  }
  std::stable_sort(shifts.begin(), shifts.end(), [](const Shift& x, const Shift& y) { return x.sum > y.sum; });
  for (uint32_t c = 0; c < count && c < shifts.size(); ++c) {
    const int32_t shift = shifts[c].shift;
    Alignment t;
    for (int32_t i = std::max(0, -shift); i < std::min(la, lb - shift); ++i)
      t.push_back({static_cast<uint32_t>(i), static_cast<uint32_t>(i + shift)});
    out.push_back(std::move(t));
  }
  return out;
}
