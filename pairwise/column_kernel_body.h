// The column kernels over one instruction set's operations (Ops), included
// only by that set's source. Nothing here is shared with other sources, so
// no code built for one set is linked in place of another's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "column_kernels.h"

namespace {

// Term k of D for rows j .. j + W - 1, as pairDistance computes it lane by
// lane; ai, ap value k of residues i and i - 1, plane value k of b.
template <class Ops>
inline typename Ops::F termOf(typename Ops::F ai, typename Ops::F ap, typename Ops::F bj, typename Ops::F bp) {
  using F = typename Ops::F;
  // The term is |ai - bj| + |ap - bp| + 3 |(ai - ap) - (bj - bp)|. With ai = 2, ap = 1, bj = 4, bp
  // = 1 that is 2 + 0 + 3 x 2 = 8. The order of operations affects rounding, so it has to stay
  // that of pairDistance.
  const F d1 = Ops::absv(Ops::sub(ai, bj));
  const F d2 = Ops::absv(Ops::sub(ap, bp));
  const F s = Ops::add(d1, d2);
  const F da = Ops::sub(ai, ap);
  const F db = Ops::sub(bj, bp);
  const F d3 = Ops::absv(Ops::sub(da, db));
  const F t = Ops::mul(Ops::set1(3.0f), d3);
  return Ops::add(t, s);
}

template <class Ops>
inline typename Ops::F term(typename Ops::F ai, typename Ops::F ap, const float* plane, uint32_t j) {
  // The second load starts one row earlier, so j must be at least 1.
  return termOf<Ops>(ai, ap, Ops::loadu(plane + j), Ops::loadu(plane + j - 1));
}

// Calls emit(j, D) for every vector of rows; Dim 1 or 2 known at compile
// time (the column's values kept in registers), 0 for any dim.
template <class Ops, uint32_t Dim, class Emit>
inline void forEachDistance(const ColumnJob& job, Emit emit) {
  using F = typename Ops::F;
  const uint32_t dim = Dim != 0 ? Dim : job.dim;
  const float* a = job.a + static_cast<size_t>(dim) * job.i;
  // Values of residue i - 1, which requires job.i >= 1.
  const float* p = a - dim;
  if (Dim == 0) {
    // The last vector may run past the column: with 10 rows and W = 8 the vectors start at 1 and
    // 9, the second covering rows 9 to 16. Planes and output therefore need room for up to W - 1
    // floats after the last row.
    for (uint32_t j = 1; j < job.rows; j += Ops::W) {
      F acc = Ops::zero();
      for (uint32_t k = 0; k < dim; ++k)
        acc = Ops::add(acc, term<Ops>(Ops::set1(a[k]), Ops::set1(p[k]), job.planes[k], j));
      emit(j, acc);
    }
    return;
  }
  // Size 1 only keeps the arrays legal when Dim is 0, a case that has returned above.
  F ai[Dim != 0 ? Dim : 1], ap[Dim != 0 ? Dim : 1];
  const float* planes[Dim != 0 ? Dim : 1];
  for (uint32_t k = 0; k < Dim; ++k) {
    ai[k] = Ops::set1(a[k]);
    ap[k] = Ops::set1(p[k]);
    planes[k] = job.planes[k];
  }
  for (uint32_t j = 1; j < job.rows; j += Ops::W) {
    F acc = Ops::zero();
    for (uint32_t k = 0; k < Dim; ++k) acc = Ops::add(acc, term<Ops>(ai[k], ap[k], planes[k], j));
    emit(j, acc);
  }
}

template <class Ops, uint32_t Dim>
void localPenaltiesDim(const ColumnJob& job, float* out) {
  const typename Ops::F nu = Ops::set1(job.nu);
  // Stores the penalty nu * D alone; the caller subtracts it when it forms the diagonal candidate.
  forEachDistance<Ops, Dim>(job, [&](uint32_t j, typename Ops::F D) { Ops::storeu(out + j, Ops::mul(nu, D)); });
}

template <class Ops, uint32_t Dim>
void globalMatchesDim(const ColumnJob& job, float* out) {
  const typename Ops::F nu = Ops::set1(job.nu);
  forEachDistance<Ops, Dim>(job, [&](uint32_t j, typename Ops::F D) {
    Ops::storeu(out + j, Ops::fastExpNarrow(Ops::neg(Ops::mul(nu, D))));
  });
}

template <class Ops>
void localPenaltiesOf(const ColumnJob& job, float* out) {
  // Picks the fixed-size version for one or two values per residue; other sizes take the general
  // loop.
  if (job.dim == 1) return localPenaltiesDim<Ops, 1>(job, out);
  if (job.dim == 2) return localPenaltiesDim<Ops, 2>(job, out);
  localPenaltiesDim<Ops, 0>(job, out);
}

template <class Ops>
void globalMatchesOf(const ColumnJob& job, float* out) {
  if (job.dim == 1) return globalMatchesDim<Ops, 1>(job, out);
  if (job.dim == 2) return globalMatchesDim<Ops, 2>(job, out);
  globalMatchesDim<Ops, 0>(job, out);
}

// One wavefront strip (column_kernels.h). Lane k holds column i0 + k; cur
// the lanes' scores of the step before, diagonal their left values of the
// step before. Rows below 1 score 0; rows from job.rows on are computed but
// neither stored nor counted.
template <class Ops, uint32_t Dim, bool Local>
void stripOf(const StripJob& job, float* bestScore, uint32_t* bestRow) {
  using F = typename Ops::F;
  using I = typename Ops::I;
  constexpr uint32_t W = Ops::W;
  const uint32_t dim = Dim != 0 ? Dim : job.dim;
  const uint32_t rows = job.rows;
  // Transposes a's values so that one load fills all lanes: row 2d holds value d of residues i0 +
  // k, row 2d + 1 that of the residues before them. The buffer holds at most kMaxStripDim values
  // per residue, so larger dims must not get here, and i0 must be at least 1.
  alignas(64) float laneA[2 * kMaxStripDim * W];
  for (uint32_t k = 0; k < W; ++k)
    for (uint32_t d = 0; d < dim; ++d) {
      laneA[(2 * d) * W + k] = job.a[static_cast<size_t>(dim) * (job.i0 + k) + d];
      laneA[(2 * d + 1) * W + k] = job.a[static_cast<size_t>(dim) * (job.i0 + k - 1) + d];
    }
  F ai[Dim != 0 ? Dim : kMaxStripDim], ap[Dim != 0 ? Dim : kMaxStripDim];
  for (uint32_t d = 0; d < dim; ++d) {
    ai[d] = Ops::loadu(laneA + (2 * d) * W);
    ap[d] = Ops::loadu(laneA + (2 * d + 1) * W);
  }
  const F nu = Ops::set1(job.nu), gap = Ops::set1(job.gap), one = Ops::set1(1.0f), zero = Ops::zero();
  const F move1 = Ops::asF(Ops::iset1(1)), move2 = Ops::asF(Ops::iset1(2)), move3 = Ops::asF(Ops::iset1(3));
  const F positive = Ops::asF(Ops::iset1(4));
  const I lane = Ops::laneIndex(), rowsV = Ops::iset1(static_cast<int32_t>(rows)), zeroI = Ops::iset1(0);
  // At step 1 lane 0 computes row 1, whose diagonal neighbour is left[0]; the other lanes have not
  // started and take 0.
  F cur = zero, diagonal = Ops::shiftIn(zero, job.left[0]);
  F columnBest = zero;
  I bestRowV = zeroI;
  alignas(64) float scoreOut[W];
  // Column k's codes shifted so that step t writes at [t].
  uint8_t* column[W];
  for (uint32_t k = 0; k < W; ++k) column[k] = job.codes[k] - k;
  const float* left = job.left;
  float* here = job.here;
  here[0] = 0.0f;
  // At step t lane k is at row t - k, so no lane needs a value computed in the same step. With 5
  // rows and W = 4, t runs from 1 to 7, and lane 3 reaches the last row, 4, at step 7.
  for (uint32_t t = 1; t + 1 < rows + W; ++t) {
    const I j = Ops::isub(Ops::iset1(static_cast<int32_t>(t)), lane);
    const F started = Ops::asF(Ops::icmpgt(j, zeroI));
    F D = zero;
    for (uint32_t d = 0; d < dim; ++d) {
      // b is stored backwards, row x at pivot - x, so one ascending load gives lane k row t - k.
      // The load at r + 1 gives the row before it.
      const float* r = job.reversed[d] + job.pivot - t;
      D = Ops::add(D, termOf<Ops>(ai[d], ap[d], Ops::loadu(r), Ops::loadu(r + 1)));
    }
    // Lane k takes the score lane k - 1 had one step ago, which belongs to the same row t - k.
    // Lane 0 reads the column left of the strip, and 0 once that column has ended.
    const F leftV = Ops::shiftIn(cur, t < rows ? left[t] : 0.0f);
    F score, code;
    if (Local) {
      const F pen = Ops::mul(nu, D);
      // cur still holds each lane's score of the previous row, which makes it the upper neighbour.
      const F U = Ops::add(cur, gap);
      const F G = Ops::sub(Ops::add(one, diagonal), pen);
      const F L = Ops::add(leftV, gap);
      const F upOverDiagonal = Ops::cmpgt(U, G);
      const F first = Ops::sel(upOverDiagonal, U, G);
      const F firstMove = Ops::sel(upOverDiagonal, move1, move2);
      // Strict comparisons let left win its ties and the diagonal win over up, as chooseCellSelect
      // does.
      const F firstOverLeft = Ops::cmpgt(first, L);
      const F floor = Ops::andv(Ops::andv(Ops::cmpgt(zero, U), Ops::cmpgt(zero, G)), Ops::cmpgt(zero, L));
      const F chosen = Ops::sel(floor, zero, Ops::sel(firstOverLeft, first, L));
      const F move = Ops::sel(floor, zero, Ops::sel(firstOverLeft, firstMove, move3));
      // Forces 0 in lanes still at row 0 or above, which gives them the border value their next
      // row needs.
      score = Ops::andv(chosen, started);
      // The move and the positive mark share one code: a diagonal move into a positive cell is 2 |
      // 4 = 6.
      code = Ops::orv(move, Ops::andv(Ops::cmpgt(score, zero), positive));
      // Lanes past the last row compute on padding, and without this mask such a score could
      // become the column's best.
      const F inside = Ops::andv(started, Ops::asF(Ops::icmpgt(rowsV, j)));
      // Strictly greater, so the first row with the largest score is kept.
      const F better = Ops::andv(inside, Ops::cmpgt(score, columnBest));
      columnBest = Ops::sel(better, score, columnBest);
      bestRowV = Ops::asI(Ops::sel(better, Ops::asF(j), Ops::asF(bestRowV)));
    } else {
      const F m = Ops::fastExpNarrow(Ops::neg(Ops::mul(nu, D)));
      const F G = Ops::add(m, diagonal);
      // Gaps cost nothing here, so the upper and left scores compete with the diagonal unchanged.
      const F upOverDiagonal = Ops::cmpgt(cur, G);
      const F first = Ops::sel(upOverDiagonal, cur, G);
      const F firstMove = Ops::sel(upOverDiagonal, move1, move2);
      const F firstOverLeft = Ops::cmpgt(first, leftV);
      score = Ops::andv(Ops::sel(firstOverLeft, first, leftV), started);
      code = Ops::sel(firstOverLeft, firstMove, move3);
    }
    const uint64_t packed = Ops::packCodes(Ops::asI(code));
    // Between W and rows - 1 every lane is on a real row, so all codes are stored untested. At the
    // two ends, each lane's row is checked first.
    if (t >= W && t < rows) {
      for (uint32_t k = 0; k < W; ++k) column[k][t] = static_cast<uint8_t>(packed >> (8 * k));
    } else {
      for (uint32_t k = 0; k < W; ++k)
        if (t > k && t - k < rows) column[k][t] = static_cast<uint8_t>(packed >> (8 * k));
    }
    // The last lane's column is the left input of the next strip. With W = 8 its row 1 comes out
    // at step 8.
    if (t >= W && t - (W - 1) < rows) here[t - (W - 1)] = Ops::lastLane(score);
    // The left value of row j is the diagonal value of row j + 1, so it is kept for the next step.
    diagonal = leftV;
    cur = score;
  }
  if (Local) {
    alignas(64) int32_t rowOut[W];
    Ops::storeF(scoreOut, columnBest);
    Ops::storeI(rowOut, bestRowV);
    // A column without a positive score reports score 0 and row 0.
    for (uint32_t k = 0; k < W; ++k) {
      bestScore[k] = scoreOut[k];
      bestRow[k] = static_cast<uint32_t>(rowOut[k]);
    }
  }
}

template <class Ops>
void localStripOf(const StripJob& job, float* bestScore, uint32_t* bestRow) {
  if (job.dim == 1) return stripOf<Ops, 1, true>(job, bestScore, bestRow);
  if (job.dim == 2) return stripOf<Ops, 2, true>(job, bestScore, bestRow);
  stripOf<Ops, 0, true>(job, bestScore, bestRow);
}

template <class Ops>
void globalStripOf(const StripJob& job) {
  // The null pointers are never written, as only the local variant reports best cells.
  if (job.dim == 1) return stripOf<Ops, 1, false>(job, nullptr, nullptr);
  if (job.dim == 2) return stripOf<Ops, 2, false>(job, nullptr, nullptr);
  stripOf<Ops, 0, false>(job, nullptr, nullptr);
}

template <class Ops>
ColumnKernelSet makeColumnKernels(const char* name) {
  // Ops::W is the number of columns a strip covers, by which the caller must advance and size its
  // code and best-cell arrays.
  return {name, &localPenaltiesOf<Ops>, &globalMatchesOf<Ops>, Ops::W, &localStripOf<Ops>, &globalStripOf<Ops>};
}

}  // namespace
