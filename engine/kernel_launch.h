// Arguments and geometry of one launch of the kernel "qel".
#pragma once

#include <cstdint>

#include "db_file.h"
#include "qel.h"

namespace qel {

// The nu and the gap magnitude of the two-width local method.
inline constexpr float kSearchNu = 0.41f;
inline constexpr float kSearchGapMagnitude = 0.5f;

// Sequences the kernel scores together, one per vector lane (LANES in QEL.cl).
inline constexpr uint32_t kSearchLanes = 8;

// The plan of one launch: a device buffer of two counters (0, 0) followed
// by the database positions ordered by decreasing length (equal lengths in
// database order), from db->indices. The order is read back and computed on
// the first call for an index buffer and kept until that buffer is
// released. The caller releases *plan.
// Failure statuses: no queue or context, an unusable record, a failed read
// or allocation; *plan is then null.
cl_int createSearchPlan(_sequences_descs* db, cl_mem* plan);

// The plan of a launch over the listed database positions only (count of
// them, each at most once, all below the record count of records): the
// counters, then the positions ordered by decreasing length. The kernel
// then scores just those, writing each score at its position of the
// results buffer. The caller releases *plan.
cl_int createCandidatePlan(const IndexRecord* records, const uint32_t* positions, uint32_t count, cl_mem* plan);

// The positions 0 .. count-1 ordered by decreasing length, equal lengths in
// increasing position (lengths above 65535 count as 65535).
void orderByLength(const IndexRecord* records, uint32_t count, uint32_t* order);

// Sets the ten arguments on db->kernel; the statuses OR'ed together. A
// record that cannot be launched (null kernel, buffer or plan, no sequence,
// too many sequences) gives a failure status without touching the kernel.
cl_int setKernelArguments(_sequences_descs* db, cl_mem queryBuffer, uint32_t queryLength, int kernelParam,
                          cl_mem plan);

// The same for a launch over count plan positions (a candidate plan): the
// kernel's sequence count argument is count instead of the database's.
cl_int setKernelArgumentsOver(_sequences_descs* db, cl_mem queryBuffer, uint32_t queryLength, int kernelParam,
                              cl_mem plan, uint32_t count);

// Work-groups of one launch: one per compute unit of the queue's device,
// never more than there are batches of kSearchLanes sequences.
size_t searchGroups(uint32_t sequenceCount);

// Enqueues the kernel over searchGroups work-groups of one work-item each;
// the enqueue status. The kernel leaves the plan's counters at 0, so the
// same plan serves the next launch.
cl_int enqueueSearch(_sequences_descs* db);

// Enqueues a launch over the first count positions of the plan set.
cl_int enqueueSearchOver(_sequences_descs* db, uint32_t count);

}  // namespace qel
