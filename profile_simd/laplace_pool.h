// laplaceSeq on helper threads kept waiting between calls, for a caller
// that computes profiles one after another and cannot afford to start
// threads for each (a thread start costs up to a scheduler tick).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "profile_kernels.h"

class LaplacePool {
 public:
  // helpers: threads besides the caller's; kernels nullptr runs the plain
  // code on the caller alone.
  LaplacePool(const ProfileKernelSet* kernels, unsigned helpers);
  ~LaplacePool();
  LaplacePool(const LaplacePool&) = delete;
  LaplacePool& operator=(const LaplacePool&) = delete;

  // laplaceSeq's bits for any helper count. Chains of fewer than
  // pooledFrom residues run on the caller alone; longer ones wake one
  // helper per kResiduesPerHelper residues, as far as there are helpers.
  // One call at a time.
  bool run(const float* coordinates, uint32_t n, float* output, uint32_t pooledFrom = kPooledFrom);

  unsigned helpers() const { return static_cast<unsigned>(threads_.size()); }

  // Below this a chain's profile costs about what waking the helpers does.
  static constexpr uint32_t kPooledFrom = 200;
  static constexpr uint32_t kResiduesPerHelper = 64;

 private:
  void helperLoop();
  void takeBlocks();

  const ProfileKernelSet* kernels_;
  std::mutex mutex_;
  std::condition_variable wake_, done_;
  uint64_t round_ = 0;     // bumped for every pooled call
  bool open_ = false;      // helpers may still join the current round
  unsigned active_ = 0;    // helpers that joined it and have not left
  unsigned seats_ = 0;     // helpers that may still join it
  bool stopping_ = false;
  LaplaceTask task_ = {};
  uint32_t blocks_ = 0;
  std::atomic<uint32_t> next_{0};
  std::vector<std::thread> threads_;
};
