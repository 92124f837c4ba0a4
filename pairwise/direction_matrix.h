// Traceback codes of a full alignment matrix: one byte per cell, column
// after column (column i holds the rows j of b for residue i of a).
#pragma once

#include <cstddef>
#include <cstdint>

// Bits 0-1: the move (0 zero floor, 1 from above, 2 diagonal, 3 from the
// left); bit 2: the cell's score is above 0.
inline constexpr uint8_t kMoveBits = 3;
inline constexpr uint8_t kPositiveBit = 4;

struct DirectionMatrix {
  uint8_t* codes = nullptr;
  uint32_t columns = 0;
  uint32_t rows = 0;
  uint8_t* column(uint32_t i) const { return codes + static_cast<size_t>(i) * rows; }
  uint8_t at(uint32_t i, uint32_t j) const { return column(i)[j]; }
};

// Codes for columns x rows cells, 0 in row 0 and column 0. False (nothing
// allocated) when the 8-byte-cell matrix of the same size would be refused
// (see cellMatrixFits) or the allocation fails.
bool allocateDirections(uint32_t columns, uint32_t rows, DirectionMatrix* matrix);

void releaseDirections(DirectionMatrix* matrix);
