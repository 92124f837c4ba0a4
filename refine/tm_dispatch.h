// The TM-score kernels (tm_kernels.h) this CPU runs, checked against the
// plain code before first use.
#pragma once

#include <functional>
#include <ostream>

#include "simd_choice.h"
#include "tm_kernels.h"

// The set of one instruction set, or nullptr when this CPU does not run it.
const TmKernelSet* tmKernelsFor(SimdLevel level);

// Test hook: changes a set's end values before the check compares them.
using TmCheckFault = std::function<void(float* endColumn, uint32_t count)>;

// Whether the set gives the plain code's moves, end values and look on m
// (every column of b below lb).
bool tmKernelsAgree(const TmKernelSet& set, const TmMatrix& m, const TmCheckFault& fault = {});
bool tmBatchAgrees(const TmKernelSet& set, const TmMatrix& m, const TmCheckFault& fault = {});
// The same on the built-in cases.
bool tmKernelsPassCheck(const TmKernelSet& set, const TmCheckFault& fault = {});

// The verified choice for a request; nullptr for the plain code.
const TmKernelSet* pickTmKernels(const SimdRequest& request, std::ostream& warnings, const TmCheckFault& fault = {});

// The choice for QEL_SIMD, made on first use (warnings on stderr).
const TmKernelSet* tmKernels();

// The kernels of the choice, or the plain code.
void tmAlign(const TmMatrix& m, float* work, uint8_t* moves, float* endColumn, float* lastRow);
float tmLook(const TmMatrix& m, float* work);
void tmLookBatch(const TmMatrix& m, float* work, float* best);

// Cells the kernels filled on this thread so far (aligned, looked at): the
// work of a refinement, whatever the machine's speed.
struct TmCellCount {
  uint64_t aligned = 0;
  uint64_t looked = 0;
};
TmCellCount& tmCellCount();
