// Search engine of qelSrv: the database on the host and on the OpenCL device,
// one query's launch and the ranking of its scores.
#pragma once

#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>

#include <cstdint>

#include "query_limits.h"

namespace qel {

// Host copy of "qel-sw.db". values: valueCount 8-byte records; indices:
// sequenceCount 8-byte records; both malloc'ed, owned by the receiver.
// A missing, short or empty file gives both pointers null.
struct _sequences_buffers {
  uint32_t valueCount;
  uint32_t sequenceCount;
  void* values;
  void* indices;
};

// Device-resident database. Any null handle means the load failed.
struct _sequences_descs {
  uint32_t sequenceCount;
  cl_mem values;
  cl_mem indices;
  cl_mem results;
  cl_kernel kernel;
};

// One query: length residues of two profile values each (not normalised).
struct _query {
  uint32_t length;
  float* values;
  uint32_t resultCount;
};

// One ranked entry; an array of them is the wire response.
struct _query_result {
  uint32_t index;
  float score;
};

// Index reported for result slots beyond the database's sequence count.
constexpr uint32_t kNoSequence = 4294967295u;

extern cl_context cxGPUContext;
extern cl_command_queue cqCommandQue;
extern cl_program cpProgram;
extern cl_int ciErrNum;

_sequences_buffers load_DB_from_disk(const char* fileName);
_sequences_descs load_DB_to_GPU(_sequences_buffers* host);
void unloadDB_from_GPU(_sequences_descs* db);

void queryDB(_query* query, _sequences_descs* db, _query_result* results, unsigned int resultCount,
             int kernelParam);
void qsort(float* scores, unsigned int* order, unsigned int lo, unsigned int hi);

}  // namespace qel
