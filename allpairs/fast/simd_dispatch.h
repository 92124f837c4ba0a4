// Picks the lane kernels for the CPU the program runs on.
#pragma once

#include "lane_kernels.h"

enum class SimdLevel { Sse2, Avx2, Avx512 };

// The kernels of one instruction set, or nullptr when this CPU (or its
// operating system) does not run it.
const KernelSet* kernelsFor(SimdLevel level);

// The widest kernels this CPU runs, chosen once on first use.
const KernelSet& bestKernels();
