#include "kernel_launch.h"

#include "clUtil.h"
#include "db_file.h"

namespace qel {

cl_int setKernelArguments(_sequences_descs* db, cl_mem queryBuffer, uint32_t queryLength, int kernelParam) {
  if (db->kernel == nullptr) return CL_INVALID_KERNEL;
  if (db->values == nullptr || db->indices == nullptr || db->results == nullptr) return CL_INVALID_MEM_OBJECT;
  if (db->sequenceCount == 0 || db->sequenceCount > kMaxSequenceCount) return CL_INVALID_VALUE;
  const float gapMagnitude = kSearchGapMagnitude;
  const float nu = kSearchNu;
  cl_int status = clSetKernelArg(db->kernel, 0, sizeof(cl_mem), &db->values);
  status |= clSetKernelArg(db->kernel, 1, sizeof(cl_mem), &db->indices);
  status |= clSetKernelArg(db->kernel, 2, sizeof(cl_uint), &db->sequenceCount);
  status |= clSetKernelArg(db->kernel, 3, sizeof(cl_mem), &queryBuffer);
  status |= clSetKernelArg(db->kernel, 4, sizeof(cl_uint), &queryLength);
  status |= clSetKernelArg(db->kernel, 5, sizeof(cl_float), &gapMagnitude);
  status |= clSetKernelArg(db->kernel, 6, sizeof(cl_float), &nu);
  status |= clSetKernelArg(db->kernel, 7, sizeof(cl_mem), &db->results);
  status |= clSetKernelArg(db->kernel, 8, sizeof(cl_int), &kernelParam);
  return status;
}

cl_int enqueueSearch(_sequences_descs* db) {
  if (cqCommandQue == nullptr) return CL_INVALID_COMMAND_QUEUE;
  const size_t global[2] = {static_cast<size_t>(roundUp(kGroupSize, static_cast<int>(db->sequenceCount))), 1};
  const size_t local[2] = {static_cast<size_t>(kGroupSize), 1};
  return clEnqueueNDRangeKernel(cqCommandQue, db->kernel, 2, nullptr, global, local, 0, nullptr, nullptr);
}

}  // namespace qel
