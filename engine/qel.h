// Search engine of qelSrv: the database on the host and on the OpenCL device,
// one query's launch and the ranking of its scores.
#pragma once

#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>

#include <cstdint>

#include "search_wire.h"

namespace qel {

// Host copy of "qel-sw.db". values: valueCount 8-byte records; indices:
// sequenceCount 8-byte records; both malloc'ed, owned by the receiver.
// A missing, short, empty or corrupt file (an index record reaching past the
// value records) gives both pointers null, after the reason went to
// "qel.log"; the daemon then logs that it stops and exits with status 1.
struct _sequences_buffers {
  uint32_t valueCount;
  uint32_t sequenceCount;
  void* values;
  void* indices;
};

// Device-resident database. Any null handle means the load failed (the
// reason is already in "qel.log" / "qel-cl.log"); the daemon then logs that
// it stops, releases what exists with unloadDB_from_GPU and exits with
// status 1.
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

extern cl_context cxGPUContext;
extern cl_command_queue cqCommandQue;
extern cl_program cpProgram;
extern cl_int ciErrNum;

// Reads the database file. Logs "DB file found !" or "Error file not
// found..."; a file it cannot use adds one more "Error ..." line.
_sequences_buffers load_DB_from_disk(const char* fileName);

// Builds "QEL.cl" (buildCLprogram), creates the kernel "qel" and the three
// device buffers. Every failed step logs its line and leaves its handle null;
// the host arrays may be freed as soon as this returns.
_sequences_descs load_DB_to_GPU(_sequences_buffers* host);

// Releases the record's non-null buffers and kernel and resets them to null,
// then the OpenCL set-up (freeCLprogram): a second call is harmless.
void unloadDB_from_GPU(_sequences_descs* db);

// Scores every database sequence with one launch, ranks them by descending
// score and writes min(query->resultCount, resultCount) entries. Entries past
// the sequence count, and all entries after a device failure (query buffer,
// arguments, launch or read-back; logged), are {kNoSequence, -infinity}.
// Queries longer than kMaxQueryLength are refused as a query-buffer failure.
void queryDB(_query* query, _sequences_descs* db, _query_result* results, unsigned int resultCount,
             int kernelParam);

// Reorders order[lo..hi] so that the scores it refers to do not increase, in
// the exact order of the quicksort on the first element; not-a-number scores
// go last. Always terminates; recursion depth is logarithmic.
void qsort(float* scores, unsigned int* order, unsigned int lo, unsigned int hi);

}  // namespace qel
