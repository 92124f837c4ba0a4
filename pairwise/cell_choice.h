// How a cell picks among its three candidates: U from above, G from the
// diagonal, L from the left. Every comparison is strict, so a NaN loses.
#pragma once

#include "alignment_matrix.h"

// The left candidate wins every tie it is part of; the diagonal beats the
// upper one on a tie.
inline _cell chooseCell(float U, float G, float L) {
  if (U > G) {
    if (U > L) return _cell{1, U};
    return _cell{3, L};
  }
  if (G > L) return _cell{2, G};
  return _cell{3, L};
}

// Local method: all three below zero gives 0 with direction 0.
inline _cell chooseLocalCell(float U, float G, float L) {
  if (0.0f > U && 0.0f > G && 0.0f > L) return _cell{0, 0.0f};
  return chooseCell(U, G, L);
}

// The same choices computed without branches (selects), for the fill loops
// whose candidates change unpredictably from cell to cell. Bit for bit the
// results of chooseCell and chooseLocalCell, NaNs included.
inline _cell chooseCellSelect(float U, float G, float L) {
  const bool upOverDiagonal = U > G;
  const float first = upOverDiagonal ? U : G;
  const int32_t firstMove = upOverDiagonal ? 1 : 2;
  const bool firstOverLeft = first > L;
  return _cell{firstOverLeft ? firstMove : 3, firstOverLeft ? first : L};
}

inline _cell chooseLocalCellSelect(float U, float G, float L) {
  const bool floor = (0.0f > U) & (0.0f > G) & (0.0f > L);
  const _cell chosen = chooseCellSelect(U, G, L);
  return _cell{floor ? 0 : chosen.direction, floor ? 0.0f : chosen.score};
}
