/*
 * Shares the blocks of one profile between the calling thread and waiting helpers. run publishes
 * the task under the mutex and opens a round with a limited number of seats; each thread then
 * claims blocks from the atomic next_ until none is left. The caller works as well, then closes
 * the round and waits for active_ to reach zero.
 */
#include "laplace_pool.h"

#include <system_error>

#include "laplace_seq.h"

namespace {

// Blocks of lanes residues a thread takes at a time.
constexpr uint32_t kBlocksPerClaim = 1;

}  // namespace

LaplacePool::LaplacePool(const ProfileKernelSet* kernels, unsigned helpers) : kernels_(kernels) {
  if (kernels_ == nullptr) return;
  try {
    for (unsigned t = 0; t < helpers; ++t) threads_.emplace_back(&LaplacePool::helperLoop, this);
  } catch (const std::system_error&) {
    // Fewer helpers share the same blocks.
  }
}

LaplacePool::~LaplacePool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Set under the mutex so that a helper between testing its condition and falling asleep cannot
    // miss the wake-up.
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void LaplacePool::takeBlocks() {
  const LaplaceBlock block = kernels_->laplace;
  const unsigned lanes = kernels_->lanes;
  for (;;) {
    const uint32_t begin = next_.fetch_add(kBlocksPerClaim);
    if (begin >= blocks_) return;
    const uint32_t end = begin + kBlocksPerClaim < blocks_ ? begin + kBlocksPerClaim : blocks_;
    for (uint32_t b = begin; b < end; ++b) block(task_, b * lanes);
  }
}

void LaplacePool::helperLoop() {
  uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || (open_ && seats_ > 0 && round_ != seen); });
      if (stopping_) return;
      // Remembering the round stops a helper that finishes early from taking a second seat in it.
      seen = round_;
      --seats_;
      ++active_;
    }
    takeBlocks();
    std::lock_guard<std::mutex> lock(mutex_);
    if (--active_ == 0) done_.notify_one();
  }
}

bool LaplacePool::run(const float* coordinates, uint32_t n, float* output, uint32_t pooledFrom) {
  if (kernels_ == nullptr) return laplaceSeqPlain(coordinates, n, output);
  if (n == 0) return true;
  const bool pooled = !threads_.empty() && n >= pooledFrom;
  // With 64 residues per helper, a chain of 200 asks for 3, capped by the threads that exist.
  unsigned wanted = n / kResiduesPerHelper;
  wanted = wanted < 1 ? 1 : wanted > threads_.size() ? static_cast<unsigned>(threads_.size()) : wanted;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    task_.coordinates = coordinates;
    task_.n = n;
    task_.output = output;
    // Rounds up so a partial last block is covered: 21 residues in 8 lanes make 3 blocks.
    blocks_ = (n + kernels_->lanes - 1) / kernels_->lanes;
    next_ = 0;
    if (pooled) {
      open_ = true;
      seats_ = wanted;
      ++round_;
    }
  }
  if (pooled) {
    if (wanted == threads_.size())
      wake_.notify_all();
    else
      for (unsigned k = 0; k < wanted; ++k) wake_.notify_one();
  }
  takeBlocks();
  if (!pooled) return true;
  // Every block is taken: helpers woken later stay out of this round, and
  // the task stays in use until those that joined have left.
  std::unique_lock<std::mutex> lock(mutex_);
  open_ = false;
  seats_ = 0;
  done_.wait(lock, [&] { return active_ == 0; });
  return true;
}
