// The gapped prefilter score of a group in unsigned 8-bit lanes, AVX2: one
// group (32 lanes) a register, two rows per sweep along the query, as the
// AVX-512 kernel does for two groups.
#include <immintrin.h>

#include <vector>

#include "gapped_scan_kernels.h"
#include "residue_codes.h"

namespace {

void codesOfRow(const ScanGroup& group, uint32_t r, __m256i* low, __m256i* high) {
  const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(group.codes + size_t(r) * kScanLanes));
  // There is no byte shift, so the 16-bit shift pulls in bits of the neighbouring byte and the
  // mask removes them. Code 0xB7 splits into 7 and 11.
  const __m256i nibble = _mm256_set1_epi8(15);
  *low = _mm256_and_si256(c, nibble);
  *high = _mm256_and_si256(_mm256_srli_epi16(c, 4), nibble);
}

// cost: kScanScale minus the column value; max(up - gap, left - gap) is
// max(up, left) - gap, and unsigned saturation floors every term at 0.
__m256i cellOf(__m256i diag, __m256i up, __m256i left, __m256i cost, __m256i scale, __m256i gap) {
  // The scale is added before the cost is taken off, because the floor at 0 would lose the
  // difference. With diag 3 and cost 10 this gives 1; subtracting first would give 8.
  const __m256i match = _mm256_subs_epu8(_mm256_adds_epu8(diag, scale), cost);
  return _mm256_max_epu8(match, _mm256_subs_epu8(_mm256_max_epu8(up, left), gap));
}

// The byte shuffle looks up within each 128-bit half, so both halves get the same 16 costs. Codes
// stay below 16, which keeps the top bit clear; a set one would yield 0.
__m256i costOf(const uint8_t* column, __m256i low, __m256i high) {
  const __m256i first = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(column)));
  const __m256i second =
      _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(column + kCodesPerWidth)));
  return _mm256_adds_epu8(_mm256_shuffle_epi8(first, low), _mm256_shuffle_epi8(second, high));
}

// best, raised to rowBest in the lanes where row r counts.
__m256i keepRow(__m256i best, __m256i rowBest, const uint32_t* laneRows, uint32_t r) {
  // Past its end a lane runs on filler codes, whose cells could still raise the best. They need no
  // clearing from the row buffer, since no later row of that lane counts either.
  alignas(32) uint8_t counts[kScanLanes];
  for (uint32_t l = 0; l < kScanLanes; ++l) counts[l] = r < laneRows[l] ? 0xFF : 0;
  const __m256i mask = _mm256_load_si256(reinterpret_cast<const __m256i*>(counts));
  return _mm256_blendv_epi8(best, _mm256_max_epu8(best, rowBest), mask);
}

void scanAvx2(const CodedQuery& query, const ScanGroup& group, uint8_t* out) {
  const uint32_t columns = query.columns, rows = group.rows;
  const uint8_t* table = query.narrow.data();
  // Holds the cells of the last finished row, 32 bytes per column; the zeros are the border above
  // row 0.
  std::vector<uint8_t> row(size_t(columns) * kScanLanes, 0);
  const __m256i zero = _mm256_setzero_si256(), gap = _mm256_set1_epi8(kScanGap), scale = _mm256_set1_epi8(kScanScale);
  __m256i best = zero;
  uint32_t r = 0;
  for (; r + 1 < rows; r += 2) {
    __m256i a0, a1, b0, b1;
    codesOfRow(group, r, &a0, &a1);
    codesOfRow(group, r + 1, &b0, &b1);
    __m256i diagA = zero, leftA = zero, leftB = zero, bestA = zero, bestB = zero;
    for (uint32_t j = 0; j < columns; ++j) {
      const uint8_t* column = table + size_t(j) * 2 * kCodesPerWidth;
      uint8_t* cell = &row[size_t(j) * kScanLanes];
      const __m256i up = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cell));
      const __m256i hA = cellOf(diagA, up, leftA, costOf(column, a0, a1), scale, gap);
      // Row r + 1 takes its diagonal from row r one column back, which is leftA until it is
      // overwritten below, and its upper neighbour from hA.
      const __m256i hB = cellOf(leftA, hA, leftB, costOf(column, b0, b1), scale, gap);
      bestA = _mm256_max_epu8(bestA, hA);
      bestB = _mm256_max_epu8(bestB, hB);
      diagA = up;
      leftA = hA;
      leftB = hB;
      // Only the second row is stored, as the next sweep needs nothing older.
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(cell), hB);
    }
    best = keepRow(best, bestA, group.laneRows, r);
    best = keepRow(best, bestB, group.laneRows, r + 1);
  }
  // An odd row count leaves one row: 71 rows make 35 sweeps, then row 70 alone.
  if (r < rows) {
    __m256i a0, a1;
    codesOfRow(group, r, &a0, &a1);
    __m256i diag = zero, left = zero, rowBest = zero;
    for (uint32_t j = 0; j < columns; ++j) {
      uint8_t* cell = &row[size_t(j) * kScanLanes];
      const __m256i up = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cell));
      const __m256i h = cellOf(diag, up, left, costOf(table + size_t(j) * 2 * kCodesPerWidth, a0, a1), scale, gap);
      rowBest = _mm256_max_epu8(rowBest, h);
      diag = up;
      left = h;
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(cell), h);
    }
    best = keepRow(best, rowBest, group.laneRows, r);
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), best);
}

}  // namespace

// Needs a CPU with AVX2, which scanGroupNarrow tests first, and room for kScanLanes bytes in best.
void scanGroupNarrowAvx2(const CodedQuery& query, const ScanGroup& group, uint8_t* best) {
  scanAvx2(query, group, best);
}
