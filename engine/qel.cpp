/*
 * Runs one query from host arrays to ranked results around a database that stays on the device
 * between queries. Loading creates the kernel and buffers once; each query then adds its own input
 * buffer and launch plan, starts the kernel, reads one float per sequence back and ranks positions
 * by score. The steps report through the shared ciErrNum, which is overwritten by the next step
 * and so must be tested at once. Loading has to come before queries, and unloading ends the use of
 * the record.
 */
#include "qel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "clUtil.h"
#include "kernel_launch.h"
#include "launch_log.h"
#include "rank_scores.h"

namespace qel {

namespace {

constexpr const char* kLog = "qel.log";

_sequences_buffers noDatabase() { return {0, 0, nullptr, nullptr}; }

// A read-only device buffer holding a copy of bytes bytes at data; null,
// with a failure status, when there is nothing to copy or no context.
cl_mem inputBuffer(const void* data, uint64_t bytes) {
  // Failures found here are stored in ciErrNum just as clCreateBuffer would store its own, so
  // callers need a single test after the call.
  if (cxGPUContext == nullptr) {
    ciErrNum = CL_INVALID_CONTEXT;
    return nullptr;
  }
  if (data == nullptr || bytes == 0) {
    ciErrNum = CL_INVALID_BUFFER_SIZE;
    return nullptr;
  }
  cl_mem buffer = clCreateBuffer(cxGPUContext, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, bytes,
                                 const_cast<void*>(data), &ciErrNum);
  return ciErrNum == CL_SUCCESS ? buffer : nullptr;
}

// Room for the kernel's output, which queryDB reads back; reports through ciErrNum like
// inputBuffer.
cl_mem scoreBuffer(uint64_t bytes) {
  if (cxGPUContext == nullptr) {
    ciErrNum = CL_INVALID_CONTEXT;
    return nullptr;
  }
  if (bytes == 0) {
    ciErrNum = CL_INVALID_BUFFER_SIZE;
    return nullptr;
  }
  cl_mem buffer = clCreateBuffer(cxGPUContext, CL_MEM_WRITE_ONLY, bytes, nullptr, &ciErrNum);
  return ciErrNum == CL_SUCCESS ? buffer : nullptr;
}

// Takes the handle by reference so that it ends up null and a repeated release does nothing.
void releaseMem(cl_mem& buffer) {
  if (buffer != nullptr) clReleaseMemObject(buffer);
  buffer = nullptr;
}

void fillNoResults(_query_result* results, uint32_t from, uint32_t count) {
  for (uint32_t j = from; j < count; ++j) results[j] = {kNoSequence, -std::numeric_limits<float>::infinity()};
}

}  // namespace

_sequences_descs load_DB_to_GPU(_sequences_buffers* host) {
  _sequences_descs db = {0, nullptr, nullptr, nullptr, nullptr};
  const _sequences_buffers none = noDatabase();
  // A null host is treated as an empty database: each buffer step below then fails and logs its
  // own line, with no separate path. The record is only read, so the cast does no harm.
  if (host == nullptr) host = const_cast<_sequences_buffers*>(&none);

  buildCLprogram("QEL.cl");

  // Set beforehand so that a null program fails the same test as a failed clCreateKernel.
  ciErrNum = CL_INVALID_PROGRAM;
  if (cpProgram != nullptr) db.kernel = clCreateKernel(cpProgram, "qel", &ciErrNum);
  if (ciErrNum != CL_SUCCESS) {
    db.kernel = nullptr;
    log_message(kLog, "Error Loading CL program ...");
  }

  db.sequenceCount = host->sequenceCount;

  // The product is taken in 64 bits: 600000000 records need 4800000000 bytes, more than 32 bits
  // can hold.
  db.values = inputBuffer(host->values, 8u * static_cast<uint64_t>(host->valueCount));
  if (ciErrNum != CL_SUCCESS) log_message(kLog, "Error creating DB value buffer ...");

  db.indices = inputBuffer(host->indices, 8u * static_cast<uint64_t>(host->sequenceCount));
  if (ciErrNum != CL_SUCCESS) log_message(kLog, "Error creating DB indices buffer ...");

  db.results = scoreBuffer(4u * static_cast<uint64_t>(host->sequenceCount));
  if (ciErrNum != CL_SUCCESS) log_message(kLog, "Error creating DB results buffer ...");

  return db;
}

void unloadDB_from_GPU(_sequences_descs* db) {
  if (db != nullptr) {
    releaseMem(db->values);
    releaseMem(db->indices);
    releaseMem(db->results);
    if (db->kernel != nullptr) clReleaseKernel(db->kernel);
    db->kernel = nullptr;
  }
  // Runs for a null record too, and after the kernel made from the program has been released.
  freeCLprogram();
}

void queryDB(_query* query, _sequences_descs* db, _query_result* results, unsigned int resultCount,
             int kernelParam) {
  if (query == nullptr || results == nullptr) return;
  const uint32_t wanted = std::min(query->resultCount, resultCount);
  if (db == nullptr) {
    fillNoResults(results, 0, wanted);
    return;
  }
  const uint32_t count = db->sequenceCount;
  bool valid = true;

  log_message(kLog, "Loading query to GPU...");
  cl_mem queryBuffer = nullptr;
  // An overlong query sets the status without creating a buffer; an empty one gets the same status
  // from inputBuffer. Both end in the test below.
  if (query->length > kMaxQueryLength)
    ciErrNum = CL_INVALID_BUFFER_SIZE;
  else
    queryBuffer = inputBuffer(query->values, 8u * static_cast<uint64_t>(query->length));
  if (ciErrNum != CL_SUCCESS) {
    log_message(kLog, "Error Loading query to GPU...");
    valid = false;
  }

  cl_mem plan = nullptr;
  // Each stage runs only while valid holds, so every failure falls through to the filling of the
  // results and the common release at the end.
  if (valid) {
    ciErrNum = createSearchPlan(db, &plan);
    if (ciErrNum == CL_SUCCESS) ciErrNum = setKernelArguments(db, queryBuffer, query->length, kernelParam, plan);
    if (ciErrNum != CL_SUCCESS) {
      log_message(kLog, "Error setting kernel params...");
      valid = false;
    }
  }

  if (valid) {
    log_message(kLog, "Launching kernel...");
    ciErrNum = enqueueSearch(db);
    if (ciErrNum != CL_SUCCESS) {
      logLaunchFailure(ciErrNum, query->length, count);
      valid = false;
    }
  }

  float* scores = nullptr;
  if (valid) {
    scores = static_cast<float*>(std::malloc(4u * static_cast<size_t>(count)));
    log_message(kLog, "Reading results from GPU...");
    // The blocking read (CL_TRUE) returns only once scores is filled, so ranking can start right
    // after it.
    ciErrNum = scores == nullptr ? CL_OUT_OF_HOST_MEMORY
                                 : clEnqueueReadBuffer(cqCommandQue, db->results, CL_TRUE, 0,
                                                       4u * static_cast<size_t>(count), scores, 0, nullptr, nullptr);
    if (ciErrNum != CL_SUCCESS) {
      log_message(kLog, "Error results...");
      valid = false;
    }
  }

  unsigned int* order = nullptr;
  if (valid) {
    order = static_cast<unsigned int*>(std::malloc(4u * static_cast<size_t>(count)));
    valid = order != nullptr;
  }
  if (valid) {
    for (uint32_t k = 0; k < count; ++k) order[k] = k;
    log_message(kLog, "Sorting results...");
    // With 10 results wanted and 3 sequences, 3 entries are ranked and slots 3 to 9 are filled as
    // empty.
    const uint32_t ranked = std::min(wanted, count);
    rankScores(scores, order, count, ranked);
    for (uint32_t j = 0; j < ranked; ++j) results[j] = {order[j], scores[order[j]]};
    fillNoResults(results, ranked, wanted);
  } else {
    fillNoResults(results, 0, wanted);
  }

  releaseMem(queryBuffer);
  releaseMem(plan);
  std::free(scores);
  std::free(order);
}

void qsort(float* scores, unsigned int* order, unsigned int lo, unsigned int hi) {
  if (hi <= lo) return;
  // Only order is shifted by lo, because its entries are positions in the whole scores array.
  // Widening before adding 1 keeps the full range 0 to 4294967295 from wrapping to a count of 0.
  rankScores(scores, order + lo, static_cast<uint64_t>(hi - lo) + 1, static_cast<uint64_t>(hi - lo) + 1);
}

}  // namespace qel
