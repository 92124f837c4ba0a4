#include "gapless_starts.h"

#include <algorithm>
#include <cstdlib>

#include "tm_score.h"

namespace {

// Shifts closer than this lead to the same realignment.
constexpr int32_t kApart = 10;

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
  PairedCoords p;
  std::vector<uint32_t> kept;
  std::vector<double> d2;
  const double inv = 1.0 / (d0 * d0);
  for (int32_t shift = -(la - minOverlap); shift <= lb - minOverlap; ++shift) {
    const int32_t i0 = std::max(0, -shift), i1 = std::min(la, lb - shift);
    const uint32_t n = static_cast<uint32_t>(i1 - i0);
    p.fx.assign(a.x.begin() + i0, a.x.begin() + i1);
    p.fy.assign(a.y.begin() + i0, a.y.begin() + i1);
    p.fz.assign(a.z.begin() + i0, a.z.begin() + i1);
    p.mx.assign(b.x.begin() + i0 + shift, b.x.begin() + i1 + shift);
    p.my.assign(b.y.begin() + i0 + shift, b.y.begin() + i1 + shift);
    p.mz.assign(b.z.begin() + i0 + shift, b.z.begin() + i1 + shift);
    d2.resize(n);
    double best = -1.0;
    Rigid g = fitArrays(pairArrays(p));
    for (int round = 0; round < 2; ++round) {
      const double sum = tmSumUnder(p, g, inv, d2.data());
      best = std::max(best, sum);
      if (round == 1) break;
      keepWithin(d2.data(), n, d0, kept);
      g = fitRigid(p.fixed(), p.moving(), kept.data(), static_cast<uint32_t>(kept.size()));
    }
    shifts.push_back({best, shift});
  }
  std::sort(shifts.begin(), shifts.end(),
            [](const Shift& x, const Shift& y) { return x.sum > y.sum || (x.sum == y.sum && x.shift < y.shift); });
  // The best shifts that lie at least kApart from every one taken before.
  std::vector<int32_t> taken;
  for (const Shift& s : shifts) {
    if (taken.size() >= count) break;
    bool near = false;
    for (int32_t t : taken) near = near || std::abs(t - s.shift) < kApart;
    if (near) continue;
    taken.push_back(s.shift);
    Alignment t;
    for (int32_t i = std::max(0, -s.shift); i < std::min(la, lb - s.shift); ++i)
      t.push_back({static_cast<uint32_t>(i), static_cast<uint32_t>(i + s.shift)});
    out.push_back(std::move(t));
  }
  return out;
}
