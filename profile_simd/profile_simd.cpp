/*
 * Runs a kernel set over a whole chain, or the plain code when no set is given. A chain is cut
 * into blocks that threads claim from a shared counter; each block writes its own residues, so
 * their order does not matter. One process-wide count limits the helper threads of all calls
 * together.
 */
#include "profile_simd.h"

#include <algorithm>
#include <cmath>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

#include "laplace_seq.h"
#include "profile.h"

namespace {

// Blocks of residues a thread takes at a time.
constexpr uint32_t kBlocksPerClaim = 4;
// Residues per thread, at least.
constexpr uint32_t kResiduesPerThread = 256;

// A nonzero request is taken as given. For 0, a chain of 1000 residues past the threshold gets at
// most 3 threads.
unsigned threadsFor(unsigned threads, uint32_t n) {
  if (threads != 0) return threads;
  if (n < kThreadedProfileFrom) return 1;
  const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
  return std::min<unsigned>(hardware, n / kResiduesPerThread);
}

// Helper threads of all profiles at once stay within the hardware threads,
// so that profiles computed on many threads at once do not multiply them.
std::atomic<unsigned> helpersRunning{0};

// Grants up to wanted helpers without waiting for any to finish; the caller must subtract the
// grant later. With 8 hardware threads the limit is 7, so with 5 running a wish for 4 gets 2.
unsigned reserveHelpers(unsigned wanted) {
  const unsigned limit = std::max(1u, std::thread::hardware_concurrency()) - 1;
  unsigned running = helpersRunning.load();
  for (;;) {
    const unsigned granted = running >= limit ? 0 : std::min(wanted, limit - running);
    if (granted == 0 || helpersRunning.compare_exchange_weak(running, running + granted)) return granted;
  }
}

// Runs block(first) for every block of lanes residues, on threads threads.
template <class Block>
void forEachBlock(uint32_t n, unsigned lanes, unsigned threads, const Block& block) {
  // Rounded up: 100 residues in steps of 32 make 4 blocks, the last from 96, and the kernel writes
  // nothing past n.
  const uint32_t blocks = (n + lanes - 1) / lanes;
  if (threads <= 1 || blocks <= kBlocksPerClaim) {
    for (uint32_t b = 0; b < blocks; ++b) block(b * lanes);
    return;
  }
  std::atomic<uint32_t> next{0};
  auto work = [&] {
    for (;;) {
      const uint32_t begin = next.fetch_add(kBlocksPerClaim);
      if (begin >= blocks) return;
      const uint32_t end = std::min(blocks, begin + kBlocksPerClaim);
      for (uint32_t b = begin; b < end; ++b) block(b * lanes);
    }
  };
  std::vector<std::thread> pool;
  // No more threads than claims: 10 blocks are 3 claims, so 8 threads come down to 2 helpers and
  // the caller.
  const unsigned helpers =
      reserveHelpers(std::min<unsigned>(threads, (blocks + kBlocksPerClaim - 1) / kBlocksPerClaim) - 1);
  pool.reserve(helpers);
  try {
    for (unsigned t = 0; t < helpers; ++t) pool.emplace_back(work);
  } catch (const std::system_error&) {
    // Fewer threads share the same blocks.
  }
  // The caller works too, so the blocks get done even with no helper. The joins must precede the
  // return, since work refers to locals.
  work();
  for (std::thread& t : pool) t.join();
  // Gives back the whole grant, not pool.size(), which is smaller after a failed start.
  helpersRunning -= helpers;
}

}  // namespace

namespace {

// task.wide points into the object's own vector, so the object must outlive the kernel calls, and
// a copy would still point at the first one's data.
struct WideTask {
  std::vector<double> wide;
  ProfileTask task;
  WideTask(const _point* points, uint32_t n, uint32_t dim, const float* widths, float* values)
      : wide(3 * static_cast<size_t>(n)) {
    for (uint32_t j = 0; j < n; ++j) {
      wide[3 * static_cast<size_t>(j)] = points[j].x;
      wide[3 * static_cast<size_t>(j) + 1] = points[j].y;
      wide[3 * static_cast<size_t>(j) + 2] = points[j].z;
    }
    task.points = points;
    task.n = n;
    task.dim = dim;
    task.widths[0] = widths[0];
    task.widths[1] = dim == 2 ? widths[1] : 0.0f;
    task.wide = wide.data();
    task.values = values;
  }
};

bool allFinite(const _point* points, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i)
    if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y) || !std::isfinite(points[i].z)) return false;
  return true;
}

}  // namespace

void computeProfileOn(const ProfileKernelSet* kernels, unsigned threads, const _point* points, uint32_t n,
                      uint32_t dim, const float* widths, float* values) {
  if (kernels == nullptr || (dim != 1 && dim != 2) || n == 0) {
    computeProfilePlain(points, n, dim, widths, values);
    return;
  }
  const unsigned threadCount = threadsFor(threads, n);
  const ProfileChain chain = kernels->profileChain[dim - 1];
  // A chain kernel does all residues on the calling thread and needs finite coordinates. It gets
  // no widened copy, so it must not read task.wide.
  if (chain != nullptr && threadCount <= 1 && allFinite(points, n)) {
    ProfileTask task;
    task.points = points;
    task.n = n;
    task.dim = dim;
    task.widths[0] = widths[0];
    task.widths[1] = dim == 2 ? widths[1] : 0.0f;
    task.wide = nullptr;
    task.values = values;
    chain(task);
    return;
  }
  const WideTask wide(points, n, dim, widths, values);
  const ProfileBlock block = kernels->profile[dim - 1];
  forEachBlock(n, kernels->profileResidues, threadCount, [&](uint32_t first) { block(wide.task, first); });
}

// Writes only the block's values, at their places in the full n x dim array; first need not be a
// multiple of the block size.
void computeProfileBlockOn(const ProfileKernelSet& kernels, uint32_t first, const _point* points, uint32_t n,
                           uint32_t dim, const float* widths, float* values) {
  if ((dim != 1 && dim != 2) || first >= n) return;
  const WideTask wide(points, n, dim, widths, values);
  kernels.profile[dim - 1](wide.task, first);
}

bool laplaceSeqOn(const ProfileKernelSet* kernels, unsigned threads, const float* coordinates, uint32_t n,
                  float* output) {
  if (kernels == nullptr) return laplaceSeqPlain(coordinates, n, output);
  if (n == 0) return true;
  LaplaceTask task;
  task.coordinates = coordinates;
  task.n = n;
  task.output = output;
  const LaplaceBlock block = kernels->laplace;
  // Steps by lanes, since a laplace call covers one vector where a profile call covers four.
  forEachBlock(n, kernels->lanes, threadsFor(threads, n), [&](uint32_t first) { block(task, first); });
  return true;
}
