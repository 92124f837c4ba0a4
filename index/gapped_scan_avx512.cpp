// The gapped prefilter score of a group, AVX-512BW: one 16-bit lane per
// entry, two rows per sweep along the query; each lane's lookup of its
// code's values is a word permute of the query column (both widths' values
// in one register).
#include <immintrin.h>

#include <vector>

#include "gapped_scan_kernels.h"
#include "residue_codes.h"

// The kernel relies on this: it loads a whole query column at once, steps through the table by a
// literal 32 and builds 32-bit lane masks.
static_assert(kScanLanes == 32 && 2 * kCodesPerWidth == 32, "one register: 32 lanes, 32 values per column");

namespace {

// Bit l is set when row r lies within lane l. The row counts are 32 bits wide, so 32 lanes take
// two compares, with lanes 0 to 15 in the low half.
__mmask32 rowsCount(const uint32_t* laneRows, uint32_t r) {
  const __m512i at = _mm512_set1_epi32(static_cast<int>(r));
  const __mmask16 low = _mm512_cmplt_epu32_mask(at, _mm512_loadu_si512(laneRows));
  const __mmask16 high = _mm512_cmplt_epu32_mask(at, _mm512_loadu_si512(laneRows + 16));
  return static_cast<__mmask32>(low) | (static_cast<__mmask32>(high) << 16);
}

void codesOfRow(const uint8_t* codes, uint32_t r, __m512i* first, __m512i* second) {
  const __m256i row = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(codes + size_t(r) * kScanLanes));
  // Widening to words first means the shift by 4 cannot mix neighbouring codes. The second index
  // is moved past the first width's 16 values: code 0xB7 gives 7 and 11 + 16 = 27.
  const __m512i c = _mm512_cvtepu8_epi16(row);
  *first = _mm512_and_si512(c, _mm512_set1_epi16(15));
  *second = _mm512_add_epi16(_mm512_srli_epi16(c, 4), _mm512_set1_epi16(static_cast<short>(kCodesPerWidth)));
}

// max(up - gap, left - gap) is max(up, left) - gap, saturating or not.
__m512i cellOf(__m512i diag, __m512i up, __m512i left, __m512i score, __m512i gap, __m512i zero) {
  // Signed sums can drop below 0, so unlike the 8-bit cells these need the explicit maximum with
  // zero, which restarts the local alignment.
  const __m512i match = _mm512_adds_epi16(diag, score);
  return _mm512_max_epi16(_mm512_max_epi16(match, zero), _mm512_subs_epi16(_mm512_max_epi16(up, left), gap));
}

void scanAvx512(const CodedQuery& query, const uint8_t* codes,
                uint32_t rows, const uint32_t* laneRows, int16_t* out) {
  const uint32_t columns = query.columns;
  const int16_t* table = query.table.data();
  // One row of cells carried between sweeps, with a 16-bit value per lane and column.
  std::vector<int16_t> row(size_t(columns) * kScanLanes, 0);
  const __m512i zero = _mm512_setzero_si512(), gap = _mm512_set1_epi16(kScanGap);
  __m512i best = zero;
  uint32_t r = 0;
  for (; r + 1 < rows; r += 2) {
    __m512i a0, a1, b0, b1;
    codesOfRow(codes, r, &a0, &a1);
    codesOfRow(codes, r + 1, &b0, &b1);
    __m512i diagA = zero, leftA = zero, leftB = zero, bestA = zero, bestB = zero;
    for (uint32_t j = 0; j < columns; ++j) {
      const __m512i t = _mm512_loadu_si512(table + size_t(j) * 32);
      // Both widths' values are looked up in the same register and summed with saturation before
      // the diagonal is added, as in scanGroupPlain.
      const __m512i sA = _mm512_adds_epi16(_mm512_permutexvar_epi16(a0, t), _mm512_permutexvar_epi16(a1, t));
      const __m512i sB = _mm512_adds_epi16(_mm512_permutexvar_epi16(b0, t), _mm512_permutexvar_epi16(b1, t));
      const __m512i up = _mm512_loadu_si512(&row[size_t(j) * kScanLanes]);
      const __m512i hA = cellOf(diagA, up, leftA, sA, gap, zero);
      // Here leftA is still row r's cell of the previous column, the diagonal of row r + 1. Moving
      // the updates below above this line would break the recurrence.
      const __m512i hB = cellOf(leftA, hA, leftB, sB, gap, zero);
      bestA = _mm512_max_epi16(bestA, hA);
      bestB = _mm512_max_epi16(bestB, hB);
      diagA = up;
      leftA = hA;
      leftB = hB;
      // Overwrites row r - 1 with row r + 1. The old value lives on in diagA for the next column.
      _mm512_storeu_si512(&row[size_t(j) * kScanLanes], hB);
    }
    // The two rows are masked separately because a lane may end between them: a lane of 7 rows
    // counts row 6 but not row 7.
    best = _mm512_mask_max_epi16(best, rowsCount(laneRows, r), best, bestA);
    best = _mm512_mask_max_epi16(best, rowsCount(laneRows, r + 1), best, bestB);
  }
  // The last row of an odd count has no partner and runs through the same recurrence alone.
  if (r < rows) {
    __m512i a0, a1;
    codesOfRow(codes, r, &a0, &a1);
    __m512i diag = zero, left = zero, rowBest = zero;
    for (uint32_t j = 0; j < columns; ++j) {
      const __m512i t = _mm512_loadu_si512(table + size_t(j) * 32);
      const __m512i s = _mm512_adds_epi16(_mm512_permutexvar_epi16(a0, t), _mm512_permutexvar_epi16(a1, t));
      const __m512i up = _mm512_loadu_si512(&row[size_t(j) * kScanLanes]);
      const __m512i h = cellOf(diag, up, left, s, gap, zero);
      rowBest = _mm512_max_epi16(rowBest, h);
      diag = up;
      left = h;
      _mm512_storeu_si512(&row[size_t(j) * kScanLanes], h);
    }
    best = _mm512_mask_max_epi16(best, rowsCount(laneRows, r), best, rowBest);
  }
  _mm512_storeu_si512(out, best);
}

// The first group takes mask bits 0 to 31 and the second bits 32 to 63, matching the byte order of
// the codes and of the results.
__mmask64 narrowRowsCount(const uint32_t* first, const uint32_t* second, uint32_t r) {
  return static_cast<__mmask64>(rowsCount(first, r)) | (static_cast<__mmask64>(rowsCount(second, r)) << 32);
}

// Row r of both groups' codes as bytes: the first width's code, the second's.
void narrowCodesOfRow(const ScanGroup& first, const ScanGroup& second, uint32_t r, __m512i* low, __m512i* high) {
  const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(first.codes + size_t(r) * kScanLanes));
  // The second group may be shorter or absent. Its codes are not read past its rows; zeros stand
  // in, and the row mask keeps their cells out of the best.
  const __m256i b = r < second.rows
                        ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(second.codes + size_t(r) * kScanLanes))
                        : _mm256_setzero_si256();
  const __m512i c = _mm512_inserti64x4(_mm512_castsi256_si512(a), b, 1);
  // As the shift works on 16-bit words, the mask is also needed to drop bits that came from the
  // next byte.
  const __m512i nibble = _mm512_set1_epi8(15);
  *low = _mm512_and_si512(c, nibble);
  *high = _mm512_and_si512(_mm512_srli_epi16(c, 4), nibble);
}

// cost: kScanScale minus the column value; unsigned saturation floors
// every term at 0.
__m512i narrowCell(__m512i diag, __m512i up, __m512i left, __m512i cost, __m512i scale, __m512i gap) {
  // Adding the scale of 8 to a diag of 247 just reaches 255, so nothing below kNarrowTrusted is
  // clipped. A higher diag may be clipped and give too low a cell, but the lane's best has by then
  // reached the bound and gappedScores scans the group again.
  const __m512i match = _mm512_subs_epu8(_mm512_adds_epu8(diag, scale), cost);
  return _mm512_max_epu8(match, _mm512_subs_epu8(_mm512_max_epu8(up, left), gap));
}

// A column's values of both widths, each width's 16 in every 128-bit lane
// (byte shuffles look up within a lane).
void narrowColumn(const uint8_t* values, __m512i* first, __m512i* second) {
  *first = _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values)));
  *second = _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values + kCodesPerWidth)));
}

// Sweeps both groups at once in 64 byte lanes. The first group's row count drives the loop, so a
// second group with more rows would have its tail left out.
void scanNarrowAvx512(const CodedQuery& query, const ScanGroup& first, const ScanGroup& second, uint8_t* out) {
  const uint32_t columns = query.columns, rows = first.rows;
  const uint8_t* table = query.narrow.data();
  // Each column takes 64 bytes, the first group's 32 cells and then the second's.
  std::vector<uint8_t> row(size_t(columns) * 2 * kScanLanes, 0);
  const __m512i zero = _mm512_setzero_si512(), gap = _mm512_set1_epi8(kScanGap), scale = _mm512_set1_epi8(kScanScale);
  __m512i best = zero;
  uint32_t r = 0;
  for (; r + 1 < rows; r += 2) {
    __m512i a0, a1, b0, b1;
    narrowCodesOfRow(first, second, r, &a0, &a1);
    narrowCodesOfRow(first, second, r + 1, &b0, &b1);
    __m512i diagA = zero, leftA = zero, leftB = zero, bestA = zero, bestB = zero;
    for (uint32_t j = 0; j < columns; ++j) {
      __m512i t0, t1;
      narrowColumn(table + size_t(j) * 2 * kCodesPerWidth, &t0, &t1);
      // The cost sum stops at 255. A diag plus scale cannot exceed 255 either, so such a match
      // ends at 0, as a losing match should.
      const __m512i cA = _mm512_adds_epu8(_mm512_shuffle_epi8(t0, a0), _mm512_shuffle_epi8(t1, a1));
      const __m512i cB = _mm512_adds_epu8(_mm512_shuffle_epi8(t0, b0), _mm512_shuffle_epi8(t1, b1));
      uint8_t* cell = &row[size_t(j) * 2 * kScanLanes];
      const __m512i up = _mm512_loadu_si512(cell);
      const __m512i hA = narrowCell(diagA, up, leftA, cA, scale, gap);
      // The same dependency as in the 16-bit sweep: row r's previous cell is the diagonal and its
      // current cell the upper neighbour.
      const __m512i hB = narrowCell(leftA, hA, leftB, cB, scale, gap);
      bestA = _mm512_max_epu8(bestA, hA);
      bestB = _mm512_max_epu8(bestB, hB);
      diagA = up;
      leftA = hA;
      leftB = hB;
      _mm512_storeu_si512(cell, hB);
    }
    // Best values are merged only after a whole row, so the lane masks are built once per row
    // rather than once per column.
    best = _mm512_mask_max_epu8(best, narrowRowsCount(first.laneRows, second.laneRows, r), best, bestA);
    best = _mm512_mask_max_epu8(best, narrowRowsCount(first.laneRows, second.laneRows, r + 1), best, bestB);
  }
  // Only the first group's row count decides whether a single row remains; the second may have
  // ended earlier and is then masked out.
  if (r < rows) {
    __m512i a0, a1;
    narrowCodesOfRow(first, second, r, &a0, &a1);
    __m512i diag = zero, left = zero, rowBest = zero;
    for (uint32_t j = 0; j < columns; ++j) {
      __m512i t0, t1;
      narrowColumn(table + size_t(j) * 2 * kCodesPerWidth, &t0, &t1);
      const __m512i c = _mm512_adds_epu8(_mm512_shuffle_epi8(t0, a0), _mm512_shuffle_epi8(t1, a1));
      uint8_t* cell = &row[size_t(j) * 2 * kScanLanes];
      const __m512i up = _mm512_loadu_si512(cell);
      const __m512i h = narrowCell(diag, up, left, c, scale, gap);
      rowBest = _mm512_max_epu8(rowBest, h);
      diag = up;
      left = h;
      _mm512_storeu_si512(cell, h);
    }
    best = _mm512_mask_max_epu8(best, narrowRowsCount(first.laneRows, second.laneRows, r), best, rowBest);
  }
  // An unaligned store of 64 bytes: out needs room for both groups' lanes, but no special
  // alignment.
  _mm512_storeu_si512(out, best);
}

}  // namespace

// The CPU must have AVX-512BW, which scanGroupPairNarrow tests before calling. The query's narrow
// costs are used here, not its 16-bit table.
void scanGroupPairNarrowAvx512(const CodedQuery& query, const ScanGroup& first, const ScanGroup& second,
                               uint8_t* best) {
  scanNarrowAvx512(query, first, second, best);
}

// Writes kScanLanes 16-bit scores to best; a lane with no rows gets 0.
void scanGroupAvx512(const CodedQuery& query, const uint8_t* codes, uint32_t rows, const uint32_t* laneRows,
                     int16_t* best) {
  scanAvx512(query, codes, rows, laneRows, best);
}
