// Picks the lane kernels for the CPU the program runs on: the widest set
// QEL_SIMD allows that agrees with the plain aligners on a built-in check.
#pragma once

#include <cstddef>
#include <functional>
#include <ostream>

#include "lane_kernels.h"
#include "simd_choice.h"

// The kernels of one instruction set, or nullptr when this CPU (or its
// operating system) does not run it.
const KernelSet* kernelsFor(SimdLevel level);

// One pair per call through the plain one-row aligners (QEL_SIMD=plain, or
// no vector set passed its check).
const KernelSet& plainKernels();

// Test hook: changes a set's scores before the self-check compares them.
using KernelCheckFault = std::function<void(SimdLevel level, float* scores, size_t count)>;

// True when the set gives the plain aligners' bits on the built-in pairs
// (both methods, dim 1 and 2).
bool kernelsPassCheck(const KernelSet& set, SimdLevel level, const KernelCheckFault& fault = {});

// The verified choice for a request; one warning on warnings for every set
// that fails its check.
const KernelSet& pickKernels(const SimdRequest& request, std::ostream& warnings,
                             const KernelCheckFault& fault = {});

// The choice for QEL_SIMD, made once on first use (warnings on stderr).
const KernelSet& bestKernels();
