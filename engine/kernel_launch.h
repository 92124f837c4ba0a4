// Arguments and geometry of one launch of the kernel "qel".
#pragma once

#include <cstdint>

#include "qel.h"

namespace qel {

// The nu and the gap magnitude of the two-width local method.
inline constexpr float kSearchNu = 0.41f;
inline constexpr float kSearchGapMagnitude = 0.5f;

// Sets the nine arguments on db->kernel; the statuses OR'ed together. A
// record that cannot be launched (null kernel or buffer, no sequence, too
// many sequences) gives a failure status without touching the kernel.
cl_int setKernelArguments(_sequences_descs* db, cl_mem queryBuffer, uint32_t queryLength, int kernelParam);

// Enqueues the kernel over roundUp(256, sequenceCount) x 1 work-items in
// groups of 256 x 1; the enqueue status.
cl_int enqueueSearch(_sequences_descs* db);

}  // namespace qel
