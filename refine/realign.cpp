/*
 * Turns a superposition of b onto a into an alignment, or only into the best score it allows.
 * Coordinates are first copied as floats into the RealignScratch, matrixOf or a TmMatrix built in
 * place points the kernel at them, and the kernel from tm_dispatch.h runs. For alignments
 * alignMatrix then traces the recorded moves back; the looks keep no moves. The matrix holds bare
 * pointers into the scratch, so loading must come first and nothing it points to may be resized
 * until the kernel is done. Calls running at the same time need separate scratches.
 */
#include "realign.h"

#include <algorithm>

#include "tm_dispatch.h"

namespace {

void loadA(const ChainCoords& a, RealignScratch& s) {
  const uint32_t la = a.size();
  s.ax.resize(la);
  s.ay.resize(la);
  s.az.resize(la);
  for (uint32_t i = 0; i < la; ++i) {
    s.ax[i] = static_cast<float>(a.x[i]);
    s.ay[i] = static_cast<float>(a.y[i]);
    s.az[i] = static_cast<float>(a.z[i]);
  }
}

// b under rigid, in single precision, padded with zeros.
void loadB(const ChainCoords& b, const Rigid& g, RealignScratch& s) {
  // assign rather than resize, so that values left by a longer chain before do not survive in the
  // padding.
  const uint32_t lb = b.size(), lbp = tmPadded(lb);
  s.bx.assign(lbp, 0.0f);
  s.by.assign(lbp, 0.0f);
  s.bz.assign(lbp, 0.0f);
  for (uint32_t j = 0; j < lb; ++j) {
    // The transform runs in double and is rounded once, at the store.
    const double x = b.x[j], y = b.y[j], z = b.z[j];
    s.bx[j] = static_cast<float>(g.r[0][0] * x + g.r[0][1] * y + g.r[0][2] * z + g.t[0]);
    s.by[j] = static_cast<float>(g.r[1][0] * x + g.r[1][1] * y + g.r[1][2] * z + g.t[1]);
    s.bz[j] = static_cast<float>(g.r[2][0] * x + g.r[2][1] * y + g.r[2][2] * z + g.t[2]);
  }
}

// Labels become their character codes as floats, 0 to 255 and thus exact. Only the labels of b are
// padded, like its coordinates.
void loadLabels(const std::string& labelsA, const std::string& labelsB, RealignScratch& s) {
  s.labelA.resize(labelsA.size());
  for (size_t i = 0; i < labelsA.size(); ++i) s.labelA[i] = static_cast<unsigned char>(labelsA[i]);
  s.labelB.assign(tmPadded(static_cast<uint32_t>(labelsB.size())), 0.0f);
  for (size_t j = 0; j < labelsB.size(); ++j) s.labelB[j] = static_cast<unsigned char>(labelsB[j]);
}

TmMatrix matrixOf(const RealignScratch& s, uint32_t la, uint32_t lb, double d0, float gapOpen, float bonus) {
  return TmMatrix{s.ax.data(), s.ay.data(), s.az.data(), la, s.bx.data(), s.by.data(), s.bz.data(), lb,
                  static_cast<float>(1.0 / (d0 * d0)), gapOpen, s.labelA.data(), s.labelB.data(), bonus};
}

// The kernel's moves traced back from the best end.
void alignMatrix(const TmMatrix& m, RealignScratch& s, Alignment* out) {
  out->clear();
  const uint32_t la = m.la, lb = m.lb, lbp = tmPadded(lb);
  if (la == 0 || lb == 0) return;
  s.work.resize(tmWorkFloats(lb));
  // One row of lbp moves per residue of a, plus kTmPad spare bytes at the end.
  s.moves.resize(static_cast<size_t>(la) * lbp + kTmPad);
  s.endColumn.resize(la);
  s.lastRow.resize(lb);
  tmAlign(m, s.work.data(), s.moves.data(), s.endColumn.data(), s.lastRow.data());

  // The path may end anywhere in the last column or last row, so trailing residues of one chain
  // stay unpaired at no cost here. endI and endJ count from 1: a best value in endColumn[2] gives
  // endI 3 and endJ lb. Ties stay with the earlier row, and with the last column over the last
  // row.
  float bestEnd = -1.0f;
  uint32_t endI = 0, endJ = 0;
  for (uint32_t i = 0; i < la; ++i)
    if (s.endColumn[i] > bestEnd) {
      bestEnd = s.endColumn[i];
      endI = i + 1;
      endJ = lb;
    }
  // Stops before the last column, since the corner cell was already seen as endColumn[la - 1].
  for (uint32_t j = 0; j + 1 < lb; ++j)
    if (s.lastRow[j] > bestEnd) {
      bestEnd = s.lastRow[j];
      endI = la;
      endJ = j + 1;
    }

  // A gap leads to the latest cell before it in its row (column) that holds
  // the best value so far there. Every step lowers i + j.
  auto moveAt = [&](uint32_t i, uint32_t j) { return s.moves[static_cast<size_t>(i - 1) * lbp + (j - 1)]; };
  uint32_t i = endI, j = endJ;
  while (i > 0 && j > 0) {
    const uint8_t mv = moveAt(i, j);
    if (mv & kTmFromGapA) {
      // Jumps along row i without making a pair. From (5, 7) with kTmRowBest next set at column 4,
      // the walk tries 6 and 5 and continues at (5, 4). If no cell is marked, j becomes 0 and the
      // trace ends.
      uint32_t k = j - 1;
      while (k > 0 && !(moveAt(i, k) & kTmRowBest)) --k;
      j = k;
    } else if (mv & kTmFromGapB) {
      uint32_t k = i - 1;
      while (k > 0 && !(moveAt(k, j) & kTmColumnBest)) --k;
      i = k;
    } else {
      // Indices count from 1 in the trace and from 0 in the pairs. Pairs arrive last first, hence
      // the reversal at the end.
      out->push_back({i - 1, j - 1});
      --i;
      --j;
    }
  }
  std::reverse(out->begin(), out->end());
}

}  // namespace

// Only b is moved by g; a stays in its own frame. The earlier content of out is replaced, and an
// empty chain gives an empty alignment.
void realign(const ChainCoords& a, const ChainCoords& b, const Rigid& g, double d0, float gapOpen,
             RealignScratch& s, Alignment* out) {
  loadA(a, s);
  loadB(b, g, s);
  alignMatrix(matrixOf(s, a.size(), b.size(), d0, gapOpen, 0.0f), s, out);
}

void realignWithBonus(const ChainCoords& a, const ChainCoords& b, const Rigid& g, double d0, float gapOpen,
                      const std::string& labelsA, const std::string& labelsB, float bonus, RealignScratch& s,
                      Alignment* out) {
  loadA(a, s);
  loadB(b, g, s);
  loadLabels(labelsA, labelsB, s);
  alignMatrix(matrixOf(s, a.size(), b.size(), d0, gapOpen, bonus), s, out);
}

// Gives the score without the path, so it needs only the work rows and no matrix of moves. d0 must
// not be zero, as its inverse square goes into the matrix.
float lookUnder(const ChainCoords& a, const ChainCoords& b, const Rigid& g, double d0, float gapOpen,
                RealignScratch& s) {
  if (a.size() == 0 || b.size() == 0) return 0.0f;
  loadA(a, s);
  loadB(b, g, s);
  s.work.resize(tmWorkFloats(b.size()));
  return tmLook(matrixOf(s, a.size(), b.size(), d0, gapOpen, 0.0f), s.work.data());
}

// Scores many superpositions of the same two chains, kTmBatch at a time, and writes looks[k] for
// rigids[k]. Chain a is loaded once for all batches; b is transformed anew for each.
void lookUnderAll(const ChainCoords& a, const ChainCoords& b, const Rigid* rigids, uint32_t count, double d0,
                  float gapOpen, RealignScratch& s, float* looks) {
  const uint32_t la = a.size(), lb = b.size();
  if (la == 0 || lb == 0) {
    for (uint32_t k = 0; k < count; ++k) looks[k] = 0.0f;
    return;
  }
  loadA(a, s);
  // The lanes of one residue lie side by side: residue 2 in lane 1 is at 2 * kTmBatch + 1. This
  // replaces the padded layout that loadB makes.
  const size_t floats = static_cast<size_t>(lb) * kTmBatch;
  s.bx.resize(floats);
  s.by.resize(floats);
  s.bz.resize(floats);
  s.work.resize(tmBatchWorkFloats(lb));
  s.best.resize(kTmBatch);
  const TmMatrix m{s.ax.data(), s.ay.data(), s.az.data(), la, s.bx.data(), s.by.data(), s.bz.data(), lb,
                   static_cast<float>(1.0 / (d0 * d0)), gapOpen, nullptr, nullptr, 0.0f};
  // The batch's superpositions lane by lane: r[row][column][lane], t[row][lane].
  double r[3][3][kTmBatch], t[3][kTmBatch];
  for (uint32_t first = 0; first < count; first += kTmBatch) {
    // A last short batch repeats its first superposition in the spare lanes.
    for (uint32_t l = 0; l < kTmBatch; ++l) {
      // With count equal to kTmBatch + 1, the second round puts rigids[kTmBatch] in every lane, so
      // the kernel gets a full batch and no index runs past the array.
      const Rigid& g = rigids[first + l < count ? first + l : first];
      for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) r[row][col][l] = g.r[row][col];
        t[row][l] = g.t[row];
      }
    }
    for (uint32_t j = 0; j < lb; ++j) {
      const double x = b.x[j], y = b.y[j], z = b.z[j];
      float* px = s.bx.data() + j * kTmBatch;
      float* py = s.by.data() + j * kTmBatch;
      float* pz = s.bz.data() + j * kTmBatch;
      for (uint32_t l = 0; l < kTmBatch; ++l) {
        px[l] = static_cast<float>(r[0][0][l] * x + r[0][1][l] * y + r[0][2][l] * z + t[0][l]);
        py[l] = static_cast<float>(r[1][0][l] * x + r[1][1][l] * y + r[1][2][l] * z + t[1][l]);
        pz[l] = static_cast<float>(r[2][0][l] * x + r[2][1][l] * y + r[2][2][l] * z + t[2][l]);
      }
    }
    tmLookBatch(m, s.work.data(), s.best.data());
    // Results of the spare lanes are not copied, so looks needs room for count values only.
    for (uint32_t l = 0; l < kTmBatch && first + l < count; ++l) looks[first + l] = s.best[l];
  }
}

// Reuses the coordinate kernel as a plain label aligner by making the label bonus the sole source
// of score. It overwrites the coordinates in the scratch, so a later realignment has to load its
// chains again, as the functions above do.
void alignLabels(const std::string& a, const std::string& b, float gapOpen, RealignScratch& s, Alignment* out) {
  // Every pair of residues far apart (distance score 0), plus 1 where the
  // labels agree.
  const uint32_t la = static_cast<uint32_t>(a.size()), lb = static_cast<uint32_t>(b.size());
  s.ax.assign(la, 0.0f);
  s.ay.assign(la, 0.0f);
  s.az.assign(la, 0.0f);
  s.bx.assign(tmPadded(lb), 1.0e30f);  // squared: infinity, score 0
  s.by.assign(tmPadded(lb), 0.0f);
  s.bz.assign(tmPadded(lb), 0.0f);
  loadLabels(a, b, s);
  // The inverse square of d0 is 1 here and has no influence, because the distances are infinite
  // whatever positive value scales them.
  alignMatrix(TmMatrix{s.ax.data(), s.ay.data(), s.az.data(), la, s.bx.data(), s.by.data(), s.bz.data(), lb, 1.0f,
                       gapOpen, s.labelA.data(), s.labelB.data(), 1.0f},
              s, out);
}
