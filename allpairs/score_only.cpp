/*
 * Computes alignment scores while keeping a single matrix row, since a cell needs only its upper,
 * left and diagonal neighbours. The row variants hold the recurrences and work in the caller's
 * buffer; nw and sw wrap them with a buffer allocated per call. Row 0 and column 0 are a border of
 * zeros, and slices with fewer than two residues score 0.
 */
#include "score_only.h"

#include <cstdio>
#include <cstdlib>

#include "scoring.h"

float nwRow(uint32_t dim, const float* valuesA, const float* valuesB, uint32_t offsetA, uint32_t lengthA,
            uint32_t offsetB, int32_t lengthB, float nu, float* row) {
  if (lengthA < 2 || lengthB < 2) return 0.0f;
  const float* a = valuesA + offsetA;
  const float* b = valuesB + offsetB;
  const uint32_t lb = static_cast<uint32_t>(lengthB);
  for (uint32_t j = 0; j < lb; ++j) row[j] = 0.0f;
  for (uint32_t i = 1; i < lengthA; ++i) {
    float diag = 0.0f, left = 0.0f;
    for (uint32_t j = 1; j < lb; ++j) {
      const float D = pairDistance(dim, a, i, b, j);
      // Must be read before row[j] is overwritten: it still holds the cell of row i-1, and it
      // becomes diag for column j+1.
      const float up = row[j];
      const float cand = globalMatch(nu, D) + diag;
      // Gaps cost nothing here, so up and left enter unchanged. On a tie the earlier operand wins,
      // which settles the sign of a zero result.
      const float cell = maxKeepFirst(maxKeepFirst(cand, up), left);
      diag = up;
      row[j] = cell;
      left = cell;
    }
  }
  return globalFinalScore(row[lb - 1], lengthA, lb);
}

float swRow(uint32_t dim, const float* valuesA, const float* valuesB, uint32_t offsetA, uint32_t lengthA,
            uint32_t offsetB, int32_t lengthB, float nu, float gap, float* row) {
  if (lengthA < 2 || lengthB < 2) return 0.0f;
  const float* a = valuesA + offsetA;
  const float* b = valuesB + offsetB;
  const uint32_t lb = static_cast<uint32_t>(lengthB);
  for (uint32_t j = 0; j < lb; ++j) row[j] = 0.0f;
  float best = 0.0f;
  for (uint32_t i = 1; i < lengthA; ++i) {
    float diag = 0.0f, left = 0.0f;
    for (uint32_t j = 1; j < lb; ++j) {
      const float D = pairDistance(dim, a, i, b, j);
      const float up = row[j];
      const float leftGap = left + gap;
      const float upGap = up + gap;
      // The grouping fixes the rounding, so other paths must add in this order to match the bits.
      // With diag 2, nu 0.5 and D 1 the result is 2.5.
      const float match = (1.0f + diag) - nu * D;
      // The floor of 0 lets an alignment restart anywhere. gap is added, so a penalty has to be
      // negative: left 0.5 with gap -1 gives -0.5 and loses to 0.
      const float cell = maxKeepFirst(maxKeepFirst(maxKeepFirst(match, upGap), leftGap), 0.0f);
      best = maxKeepFirst(best, cell);
      diag = up;
      row[j] = cell;
      left = cell;
    }
  }
  return best;
}

namespace {

// Ends the process with status 2 when memory runs out, so callers need no null check. The caller
// frees the row.
float* workingRow(int32_t lengthB) {
  const size_t n = lengthB > 0 ? static_cast<size_t>(lengthB) : 1;
  float* row = static_cast<float*>(std::malloc(sizeof(float) * n));
  if (!row) {
    std::fputs("Error, not enough memory\n", stdout);
    std::fflush(stdout);
    std::exit(2);
  }
  return row;
}

}  // namespace

float nw(uint32_t dim, const float* valuesA, const float* valuesB, uint32_t offsetA, uint32_t lengthA,
         uint32_t offsetB, int32_t lengthB, float nu) {
  float* row = workingRow(lengthB);
  const float score = nwRow(dim, valuesA, valuesB, offsetA, lengthA, offsetB, lengthB, nu, row);
  std::free(row);
  return score;
}

float sw(uint32_t dim, const float* valuesA, const float* valuesB, uint32_t offsetA, uint32_t lengthA,
         uint32_t offsetB, int32_t lengthB, float nu, float gap) {
  float* row = workingRow(lengthB);
  const float score = swRow(dim, valuesA, valuesB, offsetA, lengthA, offsetB, lengthB, nu, gap, row);
  std::free(row);
  return score;
}
