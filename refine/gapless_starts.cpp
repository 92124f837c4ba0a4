/*
 * Scores gapless shifts of b along a and returns the best well-separated ones as full alignments.
 * A coarse pass screens every second shift, a fine pass screens the neighbours of the leaders, and
 * a greedy pass picks from the sorted list. Both screening passes share the score list, the seen
 * table and the sample buffers.
 */
#include "gapless_starts.h"

#include <algorithm>
#include <cstdlib>

#include "tm_score.h"

namespace {

// Step between the overlap pairs the superposition is fitted to; the score below uses a step of 2.
constexpr uint32_t kStride = 4;
// Shifts closer than this lead to the same realignment.
constexpr int32_t kApart = 10;

}  // namespace

std::vector<Alignment> bestGaplessThreadings(const ChainCoords& a, const ChainCoords& b, double d0,
                                             uint32_t count) {
  std::vector<Alignment> out;
  const int32_t la = static_cast<int32_t>(a.size()), lb = static_cast<int32_t>(b.size());
  // Lengths 100 and 60 give a minimum overlap of 30, so the shifts run from -70 to 30.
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
  std::vector<bool> seen(static_cast<size_t>(la) + lb + 1, false);
  // Every second shift, then the neighbours of the best few.
  auto screen = [&](int32_t shift) {
    const int32_t i0 = std::max(0, -shift), i1 = std::min(la, lb - shift);
    // A neighbour of an end shift can fall outside the range. It is dropped here, before slot is
    // used as an index; the shifts that pass keep slot within 0 ... la + lb.
    if (i1 - i0 < minOverlap) return;
    const int32_t slot = shift + la;
    if (seen[slot]) return;
    seen[slot] = true;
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
    const Rigid g = fitRigid(sample.fixed(), sample.moving(), idx.data(), n);
    double sum = 0.0;
    for (int32_t i = i0; i < i1; i += 2) {
      const double x = b.x[i + shift], y = b.y[i + shift], z = b.z[i + shift];
      const double dx = g.r[0][0] * x + g.r[0][1] * y + g.r[0][2] * z + g.t[0] - a.x[i];
      const double dy = g.r[1][0] * x + g.r[1][1] * y + g.r[1][2] * z + g.t[1] - a.y[i];
      const double dz = g.r[2][0] * x + g.r[2][1] * y + g.r[2][2] * z + g.t[2] - a.z[i];
      sum += 1.0 / (1.0 + (dx * dx + dy * dy + dz * dz) * inv);
    }
    shifts.push_back({sum, shift});
  };
  for (int32_t shift = -(la - minOverlap); shift <= lb - minOverlap; shift += 2) screen(shift);
  // Shifts are distinct, so the tie rule leaves one possible order.
  auto byScore = [](const Shift& x, const Shift& y) { return x.sum > y.sum || (x.sum == y.sum && x.shift < y.shift); };
  std::sort(shifts.begin(), shifts.end(), byScore);
  const size_t coarse = std::min<size_t>(shifts.size(), 2 * count);
  for (size_t c = 0; c < coarse; ++c) {
    // Copied out first, since screen appends to shifts and may reallocate it.
    const int32_t centre = shifts[c].shift;
    screen(centre - 1);
    screen(centre + 1);
  }
  std::sort(shifts.begin(), shifts.end(), byScore);
  // The best shifts that lie at least kApart from every one taken before.
  std::vector<int32_t> taken;
  // With count 3 and shifts ranked 4, 8, 14, -7, this takes 4, 14 and -7; 8 is too close to 4.
  // Fewer than count may remain.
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
