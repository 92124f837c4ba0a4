// Picks the profile kernels for the CPU the program runs on: the widest set
// QEL_SIMD allows that agrees with the plain code on a built-in check.
#pragma once

#include <cstddef>
#include <functional>
#include <ostream>

#include "profile_kernels.h"
#include "simd_choice.h"

// The kernels of one instruction set, or nullptr when this CPU (or its
// operating system) does not run it.
const ProfileKernelSet* profileKernelsFor(SimdLevel level);

// Test hook: changes a set's results before the self-check compares them.
using ProfileCheckFault = std::function<void(SimdLevel level, float* values, size_t count)>;

// True when the set gives the plain code's bits on the built-in chains
// (computeProfile with one and two widths, and laplaceSeq).
bool profileKernelsPassCheck(const ProfileKernelSet& set, SimdLevel level, const ProfileCheckFault& fault = {});

// The verified choice for a request; nullptr for the plain code. One warning
// on warnings for every set that fails its check.
const ProfileKernelSet* pickProfileKernels(const SimdRequest& request, std::ostream& warnings,
                                           const ProfileCheckFault& fault = {});

// The choice for QEL_SIMD, made once per process (warnings on stderr).
const ProfileKernelSet* profileKernels();

// Name of the set profileKernels() runs: "sse2", "avx2", "avx512" or "plain".
const char* profileKernelsName();
