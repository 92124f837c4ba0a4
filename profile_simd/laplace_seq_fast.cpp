/*
 * Runs laplaceSeq on the kernel set that laplaceKernels picks once.
 */
#include "laplace_seq.h"
#include "profile_dispatch.h"
#include "profile_simd.h"

bool laplaceSeq(const float* coordinates, uint32_t n, float* output) {
  return laplaceSeqOn(laplaceKernels(), 0, coordinates, n, output);
}
