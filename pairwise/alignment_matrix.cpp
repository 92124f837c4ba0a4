/*
 * Sizes, allocates and frees a score matrix held as one block per row plus an array of row
 * pointers. matrixBytes does the overflow-checked arithmetic that both cellMatrixFits and
 * allocateMatrix rely on before comparing with physical memory. The first only probes whether the
 * address space is available, while the second allocates the rows and must be paired with
 * releaseMatrix.
 */
#include "alignment_matrix.h"

#include <cstdlib>
#include <limits>

#include <sys/mman.h>
#include <unistd.h>

namespace {

// A matrix beyond physical memory would only be paged out or killed midway.
bool fitsInMemory(size_t bytes) {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGE_SIZE);
  // When the system cannot tell its memory size, the matrix is not refused here.
  if (pages <= 0 || pageSize <= 0) return true;
  const size_t total = static_cast<size_t>(pages);
  // A product beyond size_t exceeds every possible request, so it fits.
  if (total > std::numeric_limits<size_t>::max() / static_cast<size_t>(pageSize)) return true;
  return bytes <= total * static_cast<size_t>(pageSize);
}

}  // namespace

// Each limit is tested by division or subtraction before the operation that could overflow. With
// 8-byte cells and pointers, 3 columns and 2 rows give 48 + 16 = 64 bytes.
bool matrixBytes(uint32_t columns, uint32_t rows, size_t* bytes) {
  const size_t maxSize = std::numeric_limits<size_t>::max();
  const size_t cells = static_cast<size_t>(columns);
  if (rows != 0 && cells > maxSize / rows) return false;
  const size_t cellCount = cells * rows;
  if (cellCount > maxSize / sizeof(_cell)) return false;
  const size_t cellBytes = cellCount * sizeof(_cell);
  if (rows > maxSize / sizeof(_cell*)) return false;
  const size_t pointerBytes = static_cast<size_t>(rows) * sizeof(_cell*);
  if (cellBytes > maxSize - pointerBytes) return false;
  *bytes = cellBytes + pointerBytes;
  return true;
}

bool cellMatrixFits(uint32_t columns, uint32_t rows) {
  size_t bytes = 0;
  if (!matrixBytes(columns, rows, &bytes) || !fitsInMemory(bytes)) return false;
  // mmap refuses a length of 0, so an empty matrix is answered before it.
  if (bytes == 0) return true;
  // PROT_NONE with MAP_NORESERVE claims address space without committing memory, yet still counts
  // against an address space limit.
  void* reserved = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (reserved == MAP_FAILED) return false;
  munmap(reserved, bytes);
  return true;
}

_cell** allocateMatrix(uint32_t columns, uint32_t rows) {
  size_t bytes = 0;
  if (columns == 0 || rows == 0) return nullptr;
  if (!matrixBytes(columns, rows, &bytes) || !fitsInMemory(bytes)) return nullptr;
  _cell** matrix = static_cast<_cell**>(std::malloc(sizeof(_cell*) * rows));
  if (!matrix) return nullptr;
  for (uint32_t j = 0; j < rows; ++j) {
    matrix[j] = static_cast<_cell*>(std::malloc(sizeof(_cell) * columns));
    if (!matrix[j]) {
      // Only the j rows before the failed one exist, so only those are freed.
      releaseMatrix(matrix, j);
      return nullptr;
    }
  }
  // Just the border scores are set; directions and inner cells stay uninitialised until a fill
  // writes them.
  for (uint32_t j = 0; j < rows; ++j) matrix[j][0].score = 0.0f;
  for (uint32_t i = 0; i < columns; ++i) matrix[0][i].score = 0.0f;
  return matrix;
}

void releaseMatrix(_cell** matrix, uint32_t rows) {
  for (uint32_t j = 0; j < rows; ++j) std::free(matrix[j]);
  std::free(matrix);
}
