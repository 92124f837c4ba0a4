/*
 * Scores one slice B against many slices A by packing pairs into SIMD lanes and calling the kernel
 * once per batch. The two entry points differ only in the callback that locates slice A of pair t;
 * scoreLanes picks the kernel and its parameters, fills the lanes and writes each result back
 * under its pair index. The scratch grows on demand and is kept between calls, so concurrent calls
 * each need their own.
 */
#include "pair_scores.h"

#include "scoring.h"

namespace {

// Rounds a float count up to whole 64-byte lines.
size_t lines(size_t floats) { return (floats + 15) / 16 * 16; }

void reserve(LaneScratch& scratch, size_t lengthB) {
  if (scratch.lengthB >= lengthB && scratch.row != nullptr) return;
  // Sized for kMaxLanes, not the lanes in use, so one scratch serves every kernel set; whole lines
  // keep gapRow and colDiff aligned too.
  const size_t rowFloats = lines(lengthB * kMaxLanes);
  scratch.storage.assign(2 * rowFloats + lines(2 * lengthB) + 16, 0.0f);
  const uintptr_t at = reinterpret_cast<uintptr_t>(scratch.storage.data());
  // Skips to the next 64-byte boundary, using the 16 spare floats: at % 64 = 16 gives 48 bytes, or
  // 12 floats.
  scratch.row = scratch.storage.data() + ((64 - at % 64) % 64) / sizeof(float);
  scratch.gapRow = scratch.row + rowFloats;
  scratch.colDiff = scratch.gapRow + rowFloats;
  scratch.lengthB = lengthB;
}

// Pairs of slice b against slice(t) = {values, length} for t < count.
template <class Slice>
void scoreLanes(const KernelSet& kernels, uint32_t dim, PairMethod method, const float* b, uint32_t lengthB,
                uint32_t count, Slice slice, float* scores, LaneScratch& scratch) {
  const bool local = method == PairMethod::Local;
  const LaneKernel kernel = local ? kernels.local[dim - 1] : kernels.global[dim - 1];

  LaneJob job;
  job.b = b;
  job.lengthB = lengthB;
  job.nu = local ? localNu(dim) : globalNu(dim);
  job.gap = local ? localGap(dim) : 0.0f;
  reserve(scratch, lengthB);
  job.row = scratch.row;
  job.gapRow = scratch.gapRow;
  job.colDiff = scratch.colDiff;

  uint32_t slot[kMaxLanes];
  float raw[kMaxLanes];
  unsigned filled = 0;
  auto run = [&] {
    // Spare lanes repeat the first pair.
    for (unsigned l = filled; l < kernels.lanes; ++l) {
      job.a[l] = job.a[0];
      job.lengthA[l] = job.lengthA[0];
    }
    kernel(job, raw);
    for (unsigned l = 0; l < filled; ++l) {
      // Short pairs take no lane, so lane and pair index can differ: with four lanes and pair 1
      // too short, lanes 0 to 3 hold pairs 0, 2, 3 and 4.
      const uint32_t t = slot[l];
      scores[t] = local ? raw[l] : globalFinalScore(raw[l], job.lengthA[l], lengthB);
    }
    filled = 0;
  };

  for (uint32_t t = 0; t < count; ++t) {
    const float* values = nullptr;
    uint32_t lengthA = 0;
    slice(t, &values, &lengthA);
    if (lengthA < 2 || lengthB < 2) {
      scores[t] = 0.0f;
      continue;
    }
    job.a[filled] = values;
    job.lengthA[filled] = lengthA;
    slot[filled] = t;
    if (++filled == kernels.lanes) run();
  }
  // Flushes a partial last batch; at 0 there is no pending pair to score.
  if (filled > 0) run();
}

}  // namespace

void scoreAgainst(const KernelSet& kernels, const ProfileSet& set, PairMethod method, uint32_t b,
                  const uint32_t* aEntries, uint32_t count, float* scores, LaneScratch& scratch) {
  auto slice = [&](uint32_t t, const float** values, uint32_t* length) {
    const uint32_t a = aEntries[t];
    *values = set.values + set.offsets[a];
    *length = set.lengths[a];
  };
  scoreLanes(kernels, set.dim, method, set.values + set.offsets[b], set.lengths[b], count, slice, scores, scratch);
}

void scoreSlices(const KernelSet& kernels, uint32_t dim, PairMethod method, const float* b, uint32_t lengthB,
                 const float* const* a, const uint32_t* lengthA, uint32_t count, float* scores,
                 LaneScratch& scratch) {
  auto slice = [&](uint32_t t, const float** values, uint32_t* length) {
    *values = a[t];
    *length = lengthA[t];
  };
  scoreLanes(kernels, dim, method, b, lengthB, count, slice, scores, scratch);
}
