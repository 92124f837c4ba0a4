/*
 * Fills the TM-score dynamic-programming matrix with a plain scalar loop and decides whether a
 * vector kernel set may stand in for it. The plain loop is the reference: a candidate set has to
 * reproduce its results bit for bit on built-in cases before the shared choice accepts it. That
 * choice is made once, on first use, and falls back to the plain code. tmAlign, tmLook and
 * tmLookBatch all go through it and add the cells they fill to a per-thread count.
 */
#include "tm_kernels.h"

#include <cmath>
#include <cstring>
#include <iostream>
#include <vector>

#include "tm_dispatch.h"

namespace {

// One row of the plain recurrence over columns [0, lb).
template <bool kMoves>
float runPlain(const TmMatrix& m, float* work, uint8_t* moves, float* endColumn, float* lastRow) {
  // An empty matrix returns before any output array is written.
  if (m.la == 0 || m.lb == 0) return 0.0f;
  const uint32_t lb = m.lb, lbp = tmPadded(lb), stride = lbp + 2 * kTmPad;
  // Column c of these rows is cell column c + 1; vPrev is row i - 1.
  float* vPrev = work;
  float* vCur = work + stride;
  // Highest V so far in each column, over all rows above. Because it keeps the maximum, a gap
  // costs gapOpen once, whatever its length.
  float* pCol = work + 2 * stride;
  for (uint32_t k = 0; k < 3 * stride; ++k) work[k] = 0.0f;
  float best = 0.0f;
  for (uint32_t i = 0; i < m.la; ++i) {
    const float ax = m.ax[i], ay = m.ay[i], az = m.az[i];
    float before = 0.0f;  // max(0, w of the columns to the left)
    for (uint32_t c = 0; c < lb; ++c) {
      const float dx = ax - m.bx[c], dy = ay - m.by[c], dz = az - m.bz[c];
      const float dd = (dx * dx + dy * dy) + dz * dz;
      float s = tmScoreTerm(dd, m.inv);
      if (m.bonus != 0.0f) s = s + (m.labelA[i] == m.labelB[c] ? m.bonus : 0.0f);
      // Left of column 0 and above row 0 the value is 0, so an alignment may start anywhere along
      // those edges without a penalty.
      const float d = (c > 0 ? vPrev[c - 1] : 0.0f) + s;
      const float above = pCol[c];
      const float p = above + m.gapOpen;
      // Strict, so a tie keeps the diagonal; a vector set has to break ties the same way to give
      // equal moves. With above = 1.5, gapOpen = -0.6 and d = 0.4, p is 0.9 and the gap wins.
      const bool fromB = p > d;
      const float w = fromB ? p : d;
      const float q = before + m.gapOpen;
      const bool fromA = q > w;
      const float v = fromA ? q : w;
      if (kMoves)
        moves[static_cast<size_t>(i) * lbp + c] =
            static_cast<uint8_t>((fromB ? kTmFromGapB : 0) | (fromA ? kTmFromGapA : 0) |
                                 (v >= before ? kTmRowBest : 0) | (v >= above ? kTmColumnBest : 0));
      // Updated after q and the move flags have used the old value, so it covers only columns to
      // the left. It takes w, not v, so a gap along the row never extends another one.
      before = w > before ? w : before;
      pCol[c] = v > above ? v : above;
      vCur[c] = v;
    }
    tmRowEnd(kMoves, vCur, lb, i, endColumn, best);
    // Swapping makes row i the previous row. The stale row needs no clearing, as its first lb
    // cells are overwritten before they are read.
    float* t = vPrev;
    vPrev = vCur;
    vCur = t;
  }
  return tmLastRow(kMoves, vPrev, lb, lastRow, best);  // vPrev holds the last row
}

// A winding chain against a shorter copy of it, moved and bent: both a few
// vectors long and not a multiple of any width, with ties (a repeated
// residue) and a far-off residue.
struct CheckCase {
  std::vector<float> ax, ay, az, bx, by, bz, labelA, labelB;
  uint32_t la = 0, lb = 0;
};

CheckCase makeCheckCase(uint32_t la, uint32_t lb) {
  CheckCase c;
  c.la = la;
  c.lb = lb;
  for (uint32_t i = 0; i < la; ++i) {
    const float t = 1.7f * static_cast<float>(i);
    c.ax.push_back(2.3f * std::cos(t) + 0.9f * static_cast<float>(i));
    c.ay.push_back(2.3f * std::sin(t));
    c.az.push_back(1.5f * static_cast<float>(i) - 10.0f);
    c.labelA.push_back(static_cast<float>(i / 5 % 3));
  }
  const uint32_t lbp = tmPadded(lb);
  // Filled up to the padded length because vector kernels load whole blocks, which can reach past
  // lb.
  for (uint32_t j = 0; j < lbp; ++j) {
    // Steps through a by threes and wraps: with la = 23, j = 7 takes residue 22 and j = 8 takes
    // residue 2, so b does not follow the order of a throughout.
    const uint32_t from = (j * 3 + 1) % la;
    const bool real = j < lb;
    c.bx.push_back(real ? c.ax[from] + 0.7f * std::sin(0.3f * static_cast<float>(j)) : 0.0f);
    c.by.push_back(real ? c.ay[from] - 0.4f : 0.0f);
    c.bz.push_back(real ? c.az[from] + 0.25f * static_cast<float>(j % 4) : 0.0f);
    c.labelB.push_back(real ? static_cast<float>(j / 4 % 3) : 0.0f);
  }
  // The edits touch entries 5 and 6, so a shorter b goes without them.
  if (lb > 6) {
    c.bx[5] = c.bx[3], c.by[5] = c.by[3], c.bz[5] = c.bz[3];
    c.bx[6] = 900.0f;
  }
  return c;
}

}  // namespace

void tmAlignPlain(const TmMatrix& m, float* work, uint8_t* moves, float* endColumn, float* lastRow) {
  runPlain<true>(m, work, moves, endColumn, lastRow);
}

float tmLookPlain(const TmMatrix& m, float* work) { return runPlain<false>(m, work, nullptr, nullptr, nullptr); }

// Unpacks one lane at a time from the interleaved layout, where residue j of lane l sits at j *
// kTmBatch + l, and runs the single look on it. It uses its own buffers and leaves work alone.
void tmLookBatchPlain(const TmMatrix& m, float* work, float* best) {
  std::vector<float> bx(tmPadded(m.lb), 0.0f), by(bx), bz(bx);
  std::vector<float> w(tmWorkFloats(m.lb));
  (void)work;
  for (uint32_t l = 0; l < kTmBatch; ++l) {
    for (uint32_t j = 0; j < m.lb; ++j) {
      bx[j] = m.bx[j * kTmBatch + l];
      by[j] = m.by[j * kTmBatch + l];
      bz[j] = m.bz[j * kTmBatch + l];
    }
    // The null labels are never read, because a bonus of 0 skips the label comparison.
    const TmMatrix one{m.ax, m.ay, m.az, m.la, bx.data(), by.data(), bz.data(), m.lb, m.inv, m.gapOpen, nullptr, nullptr, 0.0f};
    best[l] = tmLookPlain(one, w.data());
  }
}

const TmKernelSet* tmKernelsFor(SimdLevel level) {
  // Comes first so that no set is requested for an instruction set this CPU lacks. Each set is
  // then built once and its address stays valid for the rest of the program.
  if (!cpuRuns(level)) return nullptr;
  switch (level) {
    case SimdLevel::Sse2: {
      static const TmKernelSet set = sse2TmKernels();
      return &set;
    }
    case SimdLevel::Avx2: {
      static const TmKernelSet set = avx2TmKernels();
      return &set;
    }
    case SimdLevel::Avx512: {
      static const TmKernelSet set = avx512TmKernels();
      return &set;
    }
  }
  return nullptr;
}

bool tmKernelsAgree(const TmKernelSet& set, const TmMatrix& m, const TmCheckFault& fault) {
  const uint32_t lbp = tmPadded(m.lb);
  std::vector<float> work(tmWorkFloats(m.lb));
  std::vector<uint8_t> want(static_cast<size_t>(m.la) * lbp + kTmPad), got(want.size());
  std::vector<float> wantEnd(m.la + 1), gotEnd(m.la + 1), wantRow(m.lb + 1), gotRow(m.lb + 1);
  tmAlignPlain(m, work.data(), want.data(), wantEnd.data(), wantRow.data());
  const float wantLook = tmLookPlain(m, work.data());
  set.align(m, work.data(), got.data(), gotEnd.data(), gotRow.data());
  float gotLook = set.look(m, work.data());
  // Runs before the comparisons, so a test can force a mismatch. An empty function is skipped.
  if (fault) fault(gotEnd.data(), m.la);
  // Compares only the first lb moves of each row, since vector kernels also write moves for the
  // padding columns.
  for (uint32_t i = 0; i < m.la; ++i)
    if (std::memcmp(want.data() + static_cast<size_t>(i) * lbp, got.data() + static_cast<size_t>(i) * lbp, m.lb) != 0)
      return false;
  // Comparing bytes is stricter than ==, which would accept 0.0 for -0.0.
  return std::memcmp(wantEnd.data(), gotEnd.data(), m.la * sizeof(float)) == 0 &&
         std::memcmp(wantRow.data(), gotRow.data(), m.lb * sizeof(float)) == 0 &&
         std::memcmp(&wantLook, &gotLook, sizeof(float)) == 0;
}

bool tmBatchAgrees(const TmKernelSet& set, const TmMatrix& m, const TmCheckFault& fault) {
  std::vector<float> work(tmBatchWorkFloats(m.lb)), want(kTmBatch), got(kTmBatch);
  tmLookBatchPlain(m, work.data(), want.data());
  set.lookBatch(m, work.data(), got.data());
  if (fault) fault(got.data(), kTmBatch);
  return std::memcmp(want.data(), got.data(), kTmBatch * sizeof(float)) == 0;
}

bool tmKernelsPassCheck(const TmKernelSet& set, const TmCheckFault& fault) {
  for (const auto& [la, lb] : {std::pair{23u, 37u}, std::pair{40u, 5u}, std::pair{1u, 17u}}) {
    const CheckCase c = makeCheckCase(la, lb);
    // Runs the kernels both without and with the label comparison.
    for (const float bonus : {0.0f, 0.5f}) {
      const TmMatrix m{c.ax.data(), c.ay.data(), c.az.data(), c.la,  c.bx.data(),     c.by.data(),     c.bz.data(),
                       c.lb,        0.11f,       -0.6f,       c.labelA.data(), c.labelB.data(), bonus};
      if (!tmKernelsAgree(set, m, fault)) return false;
    }
    // Each lane b moved by its own offset.
    std::vector<float> bx(lb * kTmBatch), by(bx), bz(bx);
    for (uint32_t j = 0; j < lb; ++j)
      for (uint32_t l = 0; l < kTmBatch; ++l) {
        bx[j * kTmBatch + l] = c.bx[j] + 0.5f * static_cast<float>(l);
        by[j * kTmBatch + l] = c.by[j] - 0.25f * static_cast<float>(l % 3);
        // Lane 7 also has its z values shifted by one residue, so it differs from the others by
        // more than an offset. Distinct lanes expose a kernel that mixes them up.
        bz[j * kTmBatch + l] = l == 7 ? c.bz[(j + 1) % lb] : c.bz[j];
      }
    const TmMatrix batch{c.ax.data(), c.ay.data(), c.az.data(), c.la, bx.data(), by.data(), bz.data(), c.lb,
                         0.11f,       -0.6f,       nullptr,     nullptr, 0.0f};
    if (!tmBatchAgrees(set, batch, fault)) return false;
  }
  return true;
}

const TmKernelSet* pickTmKernels(const SimdRequest& request, std::ostream& warnings, const TmCheckFault& fault) {
  // Holds a usable level only when pickVerifiedLevel returns true, and is read only then.
  SimdLevel picked;
  const bool vector = pickVerifiedLevel(
      "TM-score kernels", request,
      [&](SimdLevel level) {
        const TmKernelSet* set = tmKernelsFor(level);
        return set != nullptr && tmKernelsPassCheck(*set, fault);
      },
      warnings, picked);
  return vector ? tmKernelsFor(picked) : nullptr;
}

const TmKernelSet* tmKernels() {
  // Initialised once even if several threads arrive together, so the environment is read and the
  // check run a single time.
  static const TmKernelSet* chosen = pickTmKernels(simdRequestFromEnvironment(), std::cerr);
  return chosen;
}

TmCellCount& tmCellCount() {
  // One counter per thread needs no locking, but the caller sees only the work of its own thread.
  thread_local TmCellCount count;
  return count;
}

void tmAlign(const TmMatrix& m, float* work, uint8_t* moves, float* endColumn, float* lastRow) {
  // Widened before multiplying: 70000 x 70000 cells is 4.9e9, more than 32 bits hold. Padding
  // columns are not counted.
  tmCellCount().aligned += static_cast<uint64_t>(m.la) * m.lb;
  const TmKernelSet* set = tmKernels();
  (set != nullptr ? set->align : tmAlignPlain)(m, work, moves, endColumn, lastRow);
}

void tmLookBatch(const TmMatrix& m, float* work, float* best) {
  // Each lane is a matrix of its own, so the cells count kTmBatch times.
  tmCellCount().looked += static_cast<uint64_t>(m.la) * m.lb * kTmBatch;
  const TmKernelSet* set = tmKernels();
  (set != nullptr ? set->lookBatch : tmLookBatchPlain)(m, work, best);
}

float tmLook(const TmMatrix& m, float* work) {
  tmCellCount().looked += static_cast<uint64_t>(m.la) * m.lb;
  const TmKernelSet* set = tmKernels();
  return (set != nullptr ? set->look : tmLookPlain)(m, work);
}
