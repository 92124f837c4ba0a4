// Search kernel "qel": local score of the query profile against every
// database sequence.
#pragma OPENCL FP_CONTRACT OFF

#define QEL_MAX_QUERY_LENGTH 5000

typedef struct {
  uint start;
  uint length;
} IndexRecord;

static float keepFirstMax(float x, float y) { return x < y ? y : x; }

__kernel void qel(__global const float* values, __global const IndexRecord* indices, uint sequenceCount,
                  __global const float* query, uint queryLength, float gapMagnitude, float nu,
                  __global float* results, int kernelParam) {
  const uint k = get_global_id(0);
  if (k >= sequenceCount) return;
  if (queryLength > QEL_MAX_QUERY_LENGTH) {
    results[k] = -INFINITY;
    return;
  }
  const float gap = -gapMagnitude;

  float mean[2];
  for (uint d = 0; d < 2; ++d) {
    float sum = 0.0f;
    for (uint j = 0; j < queryLength; ++j) sum = query[d + 2 * j] + sum;
    mean[d] = sum / (float)queryLength;
  }

  float b[2 * QEL_MAX_QUERY_LENGTH];
  for (uint j = 0; j < queryLength; ++j)
    for (uint d = 0; d < 2; ++d) b[2 * j + d] = mean[d] == 0.0f ? query[2 * j + d] : query[2 * j + d] / mean[d];

  float row[QEL_MAX_QUERY_LENGTH];
  const uint lengthA = indices[k].length;
  __global const float* a = values + 2 * (size_t)indices[k].start;
  float best = 0.0f;
  if (lengthA >= 2 && queryLength >= 2) {
    for (uint j = 0; j < queryLength; ++j) row[j] = 0.0f;
    for (uint i = 1; i < lengthA; ++i) {
      float diag = 0.0f, left = 0.0f;
      for (uint j = 1; j < queryLength; ++j) {
        float acc = 0.0f;
        for (uint d = 0; d < 2; ++d) {
          const float ai = a[2 * i + d], ap = a[2 * (i - 1) + d];
          const float bj = b[2 * j + d], bp = b[2 * (j - 1) + d];
          const float d1 = fabs(ai - bj);
          const float d2 = fabs(ap - bp);
          const float s = d1 + d2;
          const float da = ai - ap;
          const float db = bj - bp;
          const float d3 = fabs(da - db);
          const float t = 3.0f * d3;
          acc = acc + (t + s);
        }
        const float up = row[j];
        const float leftGap = left + gap;
        const float upGap = up + gap;
        const float match = (1.0f + diag) - nu * acc;
        const float cell = keepFirstMax(keepFirstMax(keepFirstMax(match, upGap), leftGap), 0.0f);
        best = keepFirstMax(best, cell);
        diag = up;
        row[j] = cell;
        left = cell;
      }
    }
  }
  if (kernelParam == 1) {
    if (lengthA < 2 || queryLength < 2) {
      best = 0.0f;
    } else {
      const float product = (float)(queryLength - 1) * (float)(lengthA - 1);
      best = best / sqrt(product);
    }
  }
  results[k] = best;
}
