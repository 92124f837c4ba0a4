/*
 * Aligns two profiles by filling a whole score matrix and walking back through the stored
 * directions. Rows follow b and columns follow a, so a cell is matrix[j][i]. Both functions
 * collect columns from the end of the alignment to its start, and they set *path only on success;
 * a failed allocation returns false and leaves it untouched.
 */
#include "reference_aligners.h"

#include "alignment_matrix.h"
#include "cell_choice.h"
#include "scoring.h"

namespace {

// One traceback step from the cell of row j and column i.
bool stepBack(_cell** matrix, uint32_t* i, uint32_t* j, AlignmentPath* path) {
  return takeMove(matrix[*j][*i].direction, i, j, path);
}

}  // namespace

bool referenceGlobalPath(uint32_t dim, const _seq& a, const _seq& b, float nu, AlignmentPath* path) {
  const uint32_t la = a.length, lb = b.length;
  AlignmentPath out;
  if (la == 0 || lb == 0) {
    *path = out;
    return true;
  }
  _cell** matrix = allocateMatrix(la, lb);
  if (!matrix) return false;

  // Filling starts at 1 because each cell reads its upper, left and diagonal neighbours. Row 0 and
  // column 0 are read but never written here, so they keep what allocateMatrix put there.
  for (uint32_t i = 1; i < la; ++i) {
    for (uint32_t j = 1; j < lb; ++j) {
      const float D = pairDistance(dim, a.values, i, b.values, j);
      const float U = matrix[j - 1][i].score;
      const float G = globalMatchPure(nu, D) + matrix[j - 1][i - 1].score;
      const float L = matrix[j][i - 1].score;
      matrix[j][i] = chooseCell(U, G, L);
    }
  }
  out.score = (la < 2 || lb < 2) ? 0.0f : globalFinalScore(matrix[lb - 1][la - 1].score, la, lb);

  uint32_t i = la - 1, j = lb - 1;
  out.columns.reserve(static_cast<size_t>(la) + lb);
  while (i != 0 && j != 0)
    if (!stepBack(matrix, &i, &j, &out)) break;
  // The walk stops on the border without recording that cell, so it is added here as the final
  // pair.
  out.columns.push_back({ColumnKind::pair, i, j});

  releaseMatrix(matrix, lb);
  *path = std::move(out);
  return true;
}

bool referenceLocalPath(uint32_t dim, const _seq& a, const _seq& b, float nu, float gap, AlignmentPath* path) {
  const uint32_t la = a.length, lb = b.length;
  AlignmentPath out;
  if (la == 0 || lb == 0) {
    *path = out;
    return true;
  }
  _cell** matrix = allocateMatrix(la, lb);
  if (!matrix) return false;

  float best = 0.0f;
  uint32_t startI = 0, startJ = 0;
  for (uint32_t i = 1; i < la; ++i) {
    for (uint32_t j = 1; j < lb; ++j) {
      const float D = pairDistance(dim, a.values, i, b.values, j);
      const float U = matrix[j - 1][i].score + gap;
      const float G = localDiagonal(matrix[j - 1][i - 1].score, nu, D);
      const float L = matrix[j][i - 1].score + gap;
      const _cell cell = chooseLocalCell(U, G, L);
      matrix[j][i] = cell;
      // The strict comparison keeps the first of equal maxima in scan order: the smallest i, then
      // the smallest j.
      if (cell.score > best) {
        best = cell.score;
        startI = i;
        startJ = j;
      }
    }
  }
  out.score = best;

  // Without a positive cell the path stays empty with score 0; otherwise it holds at least the
  // pair appended after the walk.
  if (best > 0.0f) {
    uint32_t i = startI, j = startJ;
    out.columns.reserve(static_cast<size_t>(startI) + startJ + 1);
    while (matrix[j][i].score > 0.0f)
      if (!stepBack(matrix, &i, &j, &out)) break;
    out.columns.push_back({ColumnKind::pair, i, j});
  }

  releaseMatrix(matrix, lb);
  *path = std::move(out);
  return true;
}
