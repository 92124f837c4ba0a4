/*
 * Runs computeProfile on the kernel set that computeProfileKernels picks once per process.
 */
#include "profile.h"
#include "profile_dispatch.h"
#include "profile_simd.h"

void computeProfile(const _point* points, uint32_t n, uint32_t dim, const float* widths, float* values) {
  computeProfileOn(computeProfileKernels(), 0, points, n, dim, widths, values);
}
