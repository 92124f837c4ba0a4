/*
 * Allocates and frees the byte-per-cell code matrix, whose owner must pass it to
 * releaseDirections.
 */
#include "direction_matrix.h"

#include <cstdlib>
#include <cstring>

#include "alignment_matrix.h"

bool allocateDirections(uint32_t columns, uint32_t rows, DirectionMatrix* matrix) {
  *matrix = DirectionMatrix{};
  if (columns == 0 || rows == 0 || !cellMatrixFits(columns, rows)) return false;
  const size_t cells = static_cast<size_t>(columns) * rows;
  uint8_t* codes = static_cast<uint8_t*>(std::malloc(cells));
  if (codes == nullptr) return false;
  *matrix = DirectionMatrix{codes, columns, rows};
  // Column 0 is contiguous, so one memset clears it; the cells beyond row 0 and column 0 stay
  // uninitialised until a fill.
  std::memset(codes, 0, rows);
  for (uint32_t i = 1; i < columns; ++i) matrix->column(i)[0] = 0;
  return true;
}

void releaseDirections(DirectionMatrix* matrix) {
  std::free(matrix->codes);
  *matrix = DirectionMatrix{};
}
