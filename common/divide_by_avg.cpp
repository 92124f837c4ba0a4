/*
 * Scales each column of a profile slice in place to mean 1: the values 1 and 3 become 0.5 and 1.5.
 */
#include "divide_by_avg.h"

void divideByAvg(uint32_t dim, float* values, uint32_t index, uint32_t count) {
  for (uint32_t k = 0; k < dim; ++k) {
    float sum = 0.0f;
    for (uint32_t j = 0; j < count; ++j) sum = values[index + k + dim * j] + sum;
    // A count of 0 gives NaN here, but then no element is written.
    const float mean = sum / static_cast<float>(count);
    if (mean == 0.0f) continue;
    for (uint32_t j = 0; j < count; ++j) {
      const uint32_t at = index + k + dim * j;
      values[at] = values[at] / mean;
    }
  }
}
