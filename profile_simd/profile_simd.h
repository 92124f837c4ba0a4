// computeProfile and laplaceSeq on profile kernels: several residues per
// vector, the blocks of residues shared out over threads for long chains.
// Results are bit-identical to the plain code for any kernels and threads.
#pragma once

#include <cstdint>

#include "chain.h"
#include "profile_kernels.h"

// Chains shorter than this run on the calling thread alone.
constexpr uint32_t kThreadedProfileFrom = 1024;

// threads: 0 chooses from the chain length and the hardware; kernels nullptr
// runs the plain code. dim other than 1 or 2 runs the plain code.
void computeProfileOn(const ProfileKernelSet* kernels, unsigned threads, const _point* points, uint32_t n,
                      uint32_t dim, const float* widths, float* values);
// One kernel call: the values of residues first ... first + residues - 1
// (those below n) only, the others left as they are. For the self-check.
void computeProfileBlockOn(const ProfileKernelSet& kernels, uint32_t first, const _point* points, uint32_t n,
                           uint32_t dim, const float* widths, float* values);

bool laplaceSeqOn(const ProfileKernelSet* kernels, unsigned threads, const float* coordinates, uint32_t n,
                  float* output);
