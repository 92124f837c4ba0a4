/*
 * Scores a chosen subset of the database on the device and ranks it on the host. The query profile
 * is uploaded once and its buffer serves every scoring call until it is closed. Each scoring call
 * makes and releases its own plan, launches over it, and picks the listed scores out of the
 * database-wide results buffer; ranking then needs no device.
 */
#include "candidate_search.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "kernel_launch.h"

namespace qel {

cl_int openCandidateQuery(const float* profile, uint32_t length, int kernelParam, CandidateQuery* query) {
  *query = {};
  if (cxGPUContext == nullptr) return CL_INVALID_CONTEXT;
  if (profile == nullptr || length == 0 || length > kMaxQueryLength) return CL_INVALID_BUFFER_SIZE;
  cl_int status = CL_SUCCESS;
  // Eight bytes per residue: two 4-byte floats. The profile is copied during this call, so the
  // caller's array is not needed afterwards.
  cl_mem buffer = clCreateBuffer(cxGPUContext, CL_MEM_READ_ONLY | CL_MEM_COPY_HOST_PTR, 8u * size_t(length),
                                 const_cast<float*>(profile), &status);
  if (status != CL_SUCCESS) return status;
  *query = {buffer, length, kernelParam};
  return CL_SUCCESS;
}

void closeCandidateQuery(CandidateQuery* query) {
  if (query->buffer != nullptr) clReleaseMemObject(query->buffer);
  *query = {};
}

cl_int scoreCandidates(_sequences_descs* db, const IndexRecord* records, const CandidateQuery& query,
                       const uint32_t* positions, uint32_t count, float* scores) {
  if (count == 0) return CL_SUCCESS;
  if (cqCommandQue == nullptr) return CL_INVALID_COMMAND_QUEUE;
  if (query.buffer == nullptr) return CL_INVALID_MEM_OBJECT;
  for (uint32_t k = 0; k < count; ++k)
    if (positions[k] >= db->sequenceCount) return CL_INVALID_VALUE;
  cl_mem plan = nullptr;
  cl_int status = createCandidatePlan(records, positions, count, &plan);
  if (status == CL_SUCCESS)
    status = setKernelArgumentsOver(db, query.buffer, query.length, query.kernelParam, plan, count);
  if (status == CL_SUCCESS) status = enqueueSearchOver(db, count);
  if (status == CL_SUCCESS) {
    // The queue runs in order, so the blocking map returns after the launch.
    const size_t bytes = 4u * static_cast<size_t>(db->sequenceCount);
    void* mapped = clEnqueueMapBuffer(cqCommandQue, db->results, CL_TRUE, CL_MAP_READ, 0, bytes, 0, nullptr,
                                      nullptr, &status);
    if (status == CL_SUCCESS) {
      const float* all = static_cast<const float*>(mapped);
      // The kernel stores a score at its database position, not at its place in the list: for
      // positions {7, 2}, scores[0] comes from all[7].
      for (uint32_t k = 0; k < count; ++k) scores[k] = all[positions[k]];
      status = clEnqueueUnmapMemObject(cqCommandQue, db->results, mapped, 0, nullptr, nullptr);
      // Unmapping is only enqueued above; this waits until it is done.
      if (status == CL_SUCCESS) status = clFinish(cqCommandQue);
    }
  }
  if (plan != nullptr) clReleaseMemObject(plan);
  return status;
}

void rankCandidates(const uint32_t* positions, const float* scores, uint32_t count, uint32_t wanted,
                    _query_result* results) {
  std::vector<uint32_t> order(count);
  for (uint32_t k = 0; k < count; ++k) order[k] = k;
  // NaN is settled first, since comparing with it would break the strict ordering the sort needs.
  // Scores {2, NaN, 5, 2} at positions {9, 1, 4, 3} rank as positions 4, 3, 9, 1.
  const auto before = [&](uint32_t a, uint32_t b) {
    const bool nanA = std::isnan(scores[a]), nanB = std::isnan(scores[b]);
    if (nanA != nanB) return nanB;
    if (!nanA && scores[a] != scores[b]) return scores[a] > scores[b];
    return positions[a] < positions[b];
  };
  const uint32_t ranked = std::min(count, wanted);
  std::partial_sort(order.begin(), order.begin() + ranked, order.end(), before);
  for (uint32_t j = 0; j < ranked; ++j) results[j] = {positions[order[j]], scores[order[j]]};
  for (uint32_t j = ranked; j < wanted; ++j) results[j] = {kNoSequence, -std::numeric_limits<float>::infinity()};
}

}  // namespace qel
