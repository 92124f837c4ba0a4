#include "realign.h"

#include <algorithm>

namespace {

// Per cell: where its value came from, and whether it is the largest value so
// far in its row (from the left) or in its column (from above).
constexpr uint8_t kFromGapB = 1, kFromGapA = 2, kRowBest = 4, kColumnBest = 8;

}  // namespace

// With no extension cost, the best gap into a cell is gapOpen plus the best
// value earlier in its row (or column), so the row's recurrence is a running
// maximum and everything else runs across the row at once. V(i, j) is the
// best value of prefixes a[0, i), b[0, j); V(0, j) = V(i, 0) = 0.
// Elementwise single-precision operations only: every clone gives the same
// bits. (Clang would need the clones on every declaration; its builds, the
// fuzzers', take the plain one.)
#if defined(__clang__)
#define QEL_ROW_CLONES
#else
#define QEL_ROW_CLONES __attribute__((target_clones("avx2", "default")))
#endif
QEL_ROW_CLONES void alignByRows(
    uint32_t la, uint32_t lb, float gapOpen, const std::function<void(uint32_t, float*)>& fill, RealignScratch& s,
    Alignment* out) {
  out->clear();
  if (la == 0 || lb == 0) return;
  // Index j + 1 of these rows is column j; index 0 is the empty prefix.
  s.row.resize(lb);
  s.vPrev.assign(lb + 1, 0.0f);
  s.vCur.assign(lb + 1, 0.0f);
  s.pCol.assign(lb + 1, 0.0f);  // best V above, per column
  s.wRow.resize(lb + 1);
  s.mRow.resize(lb + 1);
  s.moves.resize(static_cast<size_t>(la) * lb);

  float bestEnd = -1.0f;
  uint32_t endI = 0, endJ = 0;
  float* row = s.row.data();
  float* w = s.wRow.data();
  float* mr = s.mRow.data();
  for (uint32_t i = 1; i <= la; ++i) {
    fill(i - 1, row);
    const float* vp = s.vPrev.data();
    float* vc = s.vCur.data();
    float* pc = s.pCol.data();
    uint8_t* mv = s.moves.data() + static_cast<size_t>(i - 1) * lb;
    // Pair or gap in b (residue i - 1 of a unpaired).
    for (uint32_t j = 1; j <= lb; ++j) {
      const float d = vp[j - 1] + row[j - 1];
      const float p = pc[j] + gapOpen;
      w[j] = p > d ? p : d;
      mv[j - 1] = p > d ? kFromGapB : 0;
    }
    // Best value so far in the row: m[j] = max(V(i, 0 .. j)).
    float m = 0.0f;
    mr[0] = 0.0f;
    for (uint32_t j = 1; j <= lb; ++j) {
      m = w[j] > m ? w[j] : m;
      mr[j] = m;
    }
    // Gap in a (residue j - 1 of b unpaired) from the best earlier cell.
    vc[0] = 0.0f;
    for (uint32_t j = 1; j <= lb; ++j) {
      const float q = mr[j - 1] + gapOpen;
      const float v = q > w[j] ? q : w[j];
      vc[j] = v;
      const uint8_t fromQ = q > w[j] ? kFromGapA : 0;
      const uint8_t rowBest = v >= mr[j - 1] ? kRowBest : 0;
      const uint8_t colBest = v >= pc[j] ? kColumnBest : 0;
      mv[j - 1] = static_cast<uint8_t>((fromQ ? fromQ : mv[j - 1]) | rowBest | colBest);
      pc[j] = v > pc[j] ? v : pc[j];
    }
    if (vc[lb] > bestEnd) {
      bestEnd = vc[lb];
      endI = i;
      endJ = lb;
    }
    if (i == la)
      for (uint32_t j = 1; j < lb; ++j)
        if (vc[j] > bestEnd) {
          bestEnd = vc[j];
          endI = i;
          endJ = j;
        }
    s.vPrev.swap(s.vCur);
  }

  // Trace back from the best end. A gap leads to the latest cell before it
  // in its row (column) that holds the best value so far there.
  auto moveAt = [&](uint32_t i, uint32_t j) { return s.moves[static_cast<size_t>(i - 1) * lb + (j - 1)]; };
  uint32_t i = endI, j = endJ;
  while (i > 0 && j > 0) {
    const uint8_t m = moveAt(i, j);
    if (m & kFromGapA) {
      uint32_t k = j - 1;
      while (k > 0 && !(moveAt(i, k) & kRowBest)) --k;
      j = k;
    } else if (m & kFromGapB) {
      uint32_t k = i - 1;
      while (k > 0 && !(moveAt(k, j) & kColumnBest)) --k;
      i = k;
    } else {
      out->push_back({i - 1, j - 1});
      --i;
      --j;
    }
  }
  std::reverse(out->begin(), out->end());
}

void realign(const ChainCoords& a, const ChainCoords& b, const Rigid& g, double d0, float gapOpen,
             RealignScratch& s, Alignment* out) {
  realignWithBonus(a, b, g, d0, gapOpen, std::string(), std::string(), 0.0f, s, out);
}

void realignWithBonus(const ChainCoords& a, const ChainCoords& b, const Rigid& g, double d0, float gapOpen,
                      const std::string& labelsA, const std::string& labelsB, float bonus, RealignScratch& s,
                      Alignment* out) {
  const uint32_t la = a.size(), lb = b.size();
  s.bx.resize(lb);
  s.by.resize(lb);
  s.bz.resize(lb);
  for (uint32_t j = 0; j < lb; ++j) {
    const double x = b.x[j], y = b.y[j], z = b.z[j];
    s.bx[j] = static_cast<float>(g.r[0][0] * x + g.r[0][1] * y + g.r[0][2] * z + g.t[0]);
    s.by[j] = static_cast<float>(g.r[1][0] * x + g.r[1][1] * y + g.r[1][2] * z + g.t[1]);
    s.bz[j] = static_cast<float>(g.r[2][0] * x + g.r[2][1] * y + g.r[2][2] * z + g.t[2]);
  }
  const float inv = static_cast<float>(1.0 / (d0 * d0));
  const float* bx = s.bx.data();
  const float* by = s.by.data();
  const float* bz = s.bz.data();
  alignByRows(
      la, lb, gapOpen,
      [&](uint32_t i, float* row) {
        const float ax = static_cast<float>(a.x[i]), ay = static_cast<float>(a.y[i]),
                    az = static_cast<float>(a.z[i]);
        for (uint32_t j = 0; j < lb; ++j) {
          const float dx = ax - bx[j], dy = ay - by[j], dz = az - bz[j];
          const float dd = (dx * dx + dy * dy) + dz * dz;
          row[j] = 1.0f / (1.0f + dd * inv);
        }
        if (bonus != 0.0f)
          for (uint32_t j = 0; j < lb; ++j)
            if (labelsA[i] == labelsB[j]) row[j] = row[j] + bonus;
      },
      s, out);
}
