// Full alignment matrix: one row per residue of b, one cell per residue of a.
#pragma once

#include <cstddef>
#include <cstdint>

// One matrix cell: the move that reached it and its value.
//   0 zero floor (local only), 1 from above (gap in a),
//   2 from the diagonal (pair), 3 from the left (gap in b).
struct _cell {
  int32_t direction;
  float score;
};

// Bytes of a matrix of rows x columns cells plus its row pointers; false when
// the size does not fit in size_t.
bool matrixBytes(uint32_t columns, uint32_t rows, size_t* bytes);

// Whether a matrix of 8-byte cells of this size may be held: its size fits
// in size_t, is at most the machine's physical memory, and that much address
// space can be reserved now (a limit on it, as under ulimit -v, refuses what
// an allocation of that size would). Reserves nothing once it returns.
bool cellMatrixFits(uint32_t columns, uint32_t rows);

// Array of `rows` pointers, each to a separate block of `columns` cells, with
// score 0 in column 0 and in row 0. Null when the size overflows, when it is
// larger than the machine's physical memory, or when an allocation fails
// (nothing stays allocated then).
_cell** allocateMatrix(uint32_t columns, uint32_t rows);

// Releases every row block, then the row pointer array.
void releaseMatrix(_cell** matrix, uint32_t rows);
