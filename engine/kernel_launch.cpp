/*
 * Prepares and enqueues launches of the search kernel, over the whole database or over a list of
 * positions. A launch takes three steps in order: create a plan, set the kernel arguments with
 * that plan, then enqueue with the same count. Whole-database plans are copied from one
 * process-wide cached host plan, guarded by a mutex, while candidate plans are computed anew from
 * host records. The argument and enqueue functions without a count forward to the counted ones
 * with the database's sequence count.
 */
#include "kernel_launch.h"

#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#include "clUtil.h"
#include "db_file.h"

namespace qel {

namespace {

// Lengths 0 to 65534 get a bucket each; 65535 and above share the last one, which sorts first.
constexpr uint32_t kLengthBuckets = 65536;

// Plan slots before the positions: the next batch and the groups done.
constexpr size_t kPlanCounters = 2;

bool launchable(const _sequences_descs* db) {
  return db->sequenceCount > 0 && db->sequenceCount <= kMaxSequenceCount;
}

// The plan of the database whose index buffer is indices, kept from one
// query to the next so a query needs no read-back: the positions only
// depend on the index records, which never change once on the device. The
// buffer's destructor callback forgets it, so a buffer made later at the
// same address does not meet a stale plan (which, being a permutation of
// the same count, would still give exact scores, only less even lanes).
// Never destroyed: a buffer may be released during exit.
struct PlanCache {
  // Guards both fields below, which change together: a non-null indices means plan belongs to that
  // buffer.
  std::mutex lock;
  cl_mem indices = nullptr;
  std::vector<uint32_t> plan;  // counters (0, 0), then the positions
};

PlanCache& planCache() {
  static PlanCache* cache = new PlanCache;
  return *cache;
}

// OpenCL may run this on a thread of its own, at a time the engine does not choose, hence the
// lock.
void CL_CALLBACK forgetPlan(cl_mem released, void*) {
  PlanCache& cache = planCache();
  std::lock_guard<std::mutex> hold(cache.lock);
  if (cache.indices == released) {
    cache.indices = nullptr;
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
    std::vector<uint32_t>().swap(cache.plan);
  }
}

// Fills cache.plan from db->indices (one blocking read); the status.
cl_int buildPlan(_sequences_descs* db, PlanCache& cache) {
  const size_t count = db->sequenceCount;
  auto* records = static_cast<IndexRecord*>(std::malloc(count * sizeof(IndexRecord)));
  if (records == nullptr) return CL_OUT_OF_HOST_MEMORY;
  cl_int status = clEnqueueReadBuffer(cqCommandQue, db->indices, CL_TRUE, 0, count * sizeof(IndexRecord), records,
                                      0, nullptr, nullptr);
  if (status == CL_SUCCESS) {
    // Built aside and swapped in only after every step has succeeded, so a failure leaves the
    // cached pair as it was.
    std::vector<uint32_t> plan;
    try {
      plan.assign(kPlanCounters + count, 0);
    } catch (const std::bad_alloc&) {
      status = CL_OUT_OF_HOST_MEMORY;
    }
    if (status == CL_SUCCESS) {
      // The callback is registered before the handle is cached: a buffer whose release could not
      // be noticed must not enter the cache.
      orderByLength(records, db->sequenceCount, plan.data() + kPlanCounters);
      // A buffer cached again after another replaced it gets one more
      // callback; the extra ones find nothing to forget.
      status = clSetMemObjectDestructorCallback(db->indices, forgetPlan, nullptr);
    }
    if (status == CL_SUCCESS) {
      cache.plan.swap(plan);
      cache.indices = db->indices;
    }
  }
  std::free(records);
  return status;
}

// A failed device query falls back to one unit, so the launch gets fewer groups rather than an
// error.
cl_uint computeUnits() {
  cl_device_id device = nullptr;
  cl_uint units = 0;
  if (clGetCommandQueueInfo(cqCommandQue, CL_QUEUE_DEVICE, sizeof device, &device, nullptr) != CL_SUCCESS ||
      clGetDeviceInfo(device, CL_DEVICE_MAX_COMPUTE_UNITS, sizeof units, &units, nullptr) != CL_SUCCESS)
    return 1;
  return units > 0 ? units : 1;
}

}  // namespace

// A stable counting sort. Counts are stored one slot high, so the running sum turns firstOf[b]
// into the first output slot of bucket b, which then advances with each record placed. Lengths 3,
// 9, 3 give starts 0 for 9 and 1 for 3, hence the order 1, 0, 2.
void orderByLength(const IndexRecord* records, uint32_t count, uint32_t* order) {
  std::vector<uint32_t> firstOf(kLengthBuckets + 1, 0);
  const auto bucket = [](uint32_t length) {
    return kLengthBuckets - 1 - (length < kLengthBuckets ? length : kLengthBuckets - 1);
  };
  for (uint32_t k = 0; k < count; ++k) ++firstOf[bucket(records[k].length) + 1];
  for (uint32_t b = 1; b <= kLengthBuckets; ++b) firstOf[b] += firstOf[b - 1];
  for (uint32_t k = 0; k < count; ++k) order[firstOf[bucket(records[k].length)]++] = k;
}

cl_int createSearchPlan(_sequences_descs* db, cl_mem* plan) {
  *plan = nullptr;
  if (cqCommandQue == nullptr) return CL_INVALID_COMMAND_QUEUE;
  if (cxGPUContext == nullptr) return CL_INVALID_CONTEXT;
  if (db->indices == nullptr) return CL_INVALID_MEM_OBJECT;
  if (!launchable(db)) return CL_INVALID_VALUE;
  PlanCache& cache = planCache();
  // Held until the device buffer is made, because clCreateBuffer copies from cache.plan, which
  // forgetPlan could otherwise empty meanwhile.
  std::lock_guard<std::mutex> hold(cache.lock);
  cl_int status = CL_SUCCESS;
  if (cache.indices != db->indices || cache.plan.size() != kPlanCounters + db->sequenceCount)
    status = buildPlan(db, cache);
  if (status != CL_SUCCESS) return status;
  *plan = clCreateBuffer(cxGPUContext, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, cache.plan.size() * sizeof(uint32_t),
                         cache.plan.data(), &status);
  if (status != CL_SUCCESS) *plan = nullptr;
  return status;
}

cl_int createCandidatePlan(const IndexRecord* records, const uint32_t* positions, uint32_t count, cl_mem* plan) {
  *plan = nullptr;
  if (cxGPUContext == nullptr) return CL_INVALID_CONTEXT;
  if (count == 0 || count > kMaxSequenceCount) return CL_INVALID_VALUE;
  std::vector<uint32_t> words;
  std::vector<IndexRecord> listed;
  std::vector<uint32_t> order;
  try {
    words.assign(kPlanCounters + count, 0);
    listed.resize(count);
    order.resize(count);
  } catch (const std::bad_alloc&) {
    return CL_OUT_OF_HOST_MEMORY;
  }
  // orderByLength returns places in the list it is given, so the listed records are gathered first
  // and the result is mapped back to database positions. Positions {7, 2} with lengths 10 and 40
  // give order {1, 0} and the words 0, 0, 2, 7.
  for (uint32_t k = 0; k < count; ++k) listed[k] = records[positions[k]];
  orderByLength(listed.data(), count, order.data());
  for (uint32_t k = 0; k < count; ++k) words[kPlanCounters + k] = positions[order[k]];
  cl_int status = CL_SUCCESS;
  *plan = clCreateBuffer(cxGPUContext, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, words.size() * sizeof(uint32_t),
                         words.data(), &status);
  if (status != CL_SUCCESS) *plan = nullptr;
  return status;
}

cl_int setKernelArguments(_sequences_descs* db, cl_mem queryBuffer, uint32_t queryLength, int kernelParam,
                          cl_mem plan) {
  return setKernelArgumentsOver(db, queryBuffer, queryLength, kernelParam, plan, db->sequenceCount);
}

cl_int setKernelArgumentsOver(_sequences_descs* db, cl_mem queryBuffer, uint32_t queryLength, int kernelParam,
                              cl_mem plan, uint32_t count) {
  if (db->kernel == nullptr) return CL_INVALID_KERNEL;
  if (db->values == nullptr || db->indices == nullptr || db->results == nullptr || plan == nullptr)
    return CL_INVALID_MEM_OBJECT;
  if (!launchable(db) || count == 0 || count > db->sequenceCount) return CL_INVALID_VALUE;
  const float gapMagnitude = kSearchGapMagnitude;
  const float nu = kSearchNu;
  // The OR is CL_SUCCESS, which is 0, only when all ten calls succeed; after several failures it
  // need not be a real status code. Scalars are copied by each call, so passing addresses of
  // locals is fine.
  cl_int status = clSetKernelArg(db->kernel, 0, sizeof(cl_mem), &db->values);
  status |= clSetKernelArg(db->kernel, 1, sizeof(cl_mem), &db->indices);
  status |= clSetKernelArg(db->kernel, 2, sizeof(cl_uint), &count);
  status |= clSetKernelArg(db->kernel, 3, sizeof(cl_mem), &queryBuffer);
  status |= clSetKernelArg(db->kernel, 4, sizeof(cl_uint), &queryLength);
  status |= clSetKernelArg(db->kernel, 5, sizeof(cl_float), &gapMagnitude);
  status |= clSetKernelArg(db->kernel, 6, sizeof(cl_float), &nu);
  status |= clSetKernelArg(db->kernel, 7, sizeof(cl_mem), &db->results);
  status |= clSetKernelArg(db->kernel, 8, sizeof(cl_int), &kernelParam);
  status |= clSetKernelArg(db->kernel, 9, sizeof(cl_mem), &plan);
  return status;
}

// Rounds up to whole batches, then caps at the compute units: 17 sequences are 3 batches, so 16
// units get 3 groups, while 1000 sequences are 125 batches and get 16. A count of 0 still yields
// 1, as a global size must not be zero.
size_t searchGroups(uint32_t sequenceCount) {
  const size_t batches = sequenceCount / kSearchLanes + (sequenceCount % kSearchLanes != 0 ? 1 : 0);
  const size_t units = computeUnits();
  return batches < units ? (batches > 0 ? batches : 1) : units;
}

cl_int enqueueSearch(_sequences_descs* db) { return enqueueSearchOver(db, db->sequenceCount); }

cl_int enqueueSearchOver(_sequences_descs* db, uint32_t count) {
  if (cqCommandQue == nullptr) return CL_INVALID_COMMAND_QUEUE;
  const size_t global[2] = {searchGroups(count), 1};
  const size_t local[2] = {1, 1};
  // Returns once the launch is queued, without waiting for the scores; the arguments must already
  // be set.
  return clEnqueueNDRangeKernel(cqCommandQue, db->kernel, 2, nullptr, global, local, 0, nullptr, nullptr);
}

}  // namespace qel
