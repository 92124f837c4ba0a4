#include "gapless_starts.h"

#include <algorithm>
#include <cstdlib>

#include "tm_score.h"

namespace {

// Shifts closer than this lead to the same realignment.
constexpr int32_t kApart = 10;
// The best shifts scored again under the fit of their close pairs.
constexpr size_t kRefitted = 128;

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
    Rigid fit;      // the superposition of its whole overlap
  };
  // Every shift by the superposition of its whole overlap; the best again
  // with the superposition of the overlap's pairs within d0 of the first.
  std::vector<Shift> shifts;
  SearchScratch search;
  std::vector<double> d2(static_cast<size_t>(std::min(la, lb)));
  const double inv = 1.0 / (d0 * d0);
  auto overlap = [&](int32_t shift) {
    const int32_t i0 = std::max(0, -shift), i1 = std::min(la, lb - shift);
    return PairArrays{a.x.data() + i0, a.y.data() + i0, a.z.data() + i0, b.x.data() + i0 + shift,
                      b.y.data() + i0 + shift, b.z.data() + i0 + shift, static_cast<uint32_t>(i1 - i0)};
  };
  auto sumUnder = [&](const PairArrays& p, const Rigid& g) {
    const double r[9] = {g.r[0][0], g.r[0][1], g.r[0][2], g.r[1][0], g.r[1][1], g.r[1][2], g.r[2][0], g.r[2][1], g.r[2][2]};
    return tmSum(p, r, g.t, inv, d2.data());
  };
  for (int32_t shift = -(la - minOverlap); shift <= lb - minOverlap; ++shift) {
    const PairArrays p = overlap(shift);
    const Rigid fit = fitArrays(p);
    shifts.push_back({sumUnder(p, fit), shift, fit});
  }
  auto byScore = [](const Shift& x, const Shift& y) { return x.sum > y.sum || (x.sum == y.sum && x.shift < y.shift); };
  std::sort(shifts.begin(), shifts.end(), byScore);
  const size_t again = std::min<size_t>(shifts.size(), kRefitted);
  for (size_t k = 0; k < again; ++k) {
    const PairArrays p = overlap(shifts[k].shift);
    sumUnder(p, shifts[k].fit);  // the distances under the first fit
    shifts[k].sum = std::max(shifts[k].sum, sumUnder(p, fitClose(p, d2.data(), d0, search, nullptr)));
  }
  std::sort(shifts.begin(), shifts.end(), byScore);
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
