/*
 * Runs one job at a time on the caller plus waiting helpers. run() publishes the part function and
 * counters under mutex_, wakes the helpers and takes parts itself; whichever thread finishes the
 * last part signals the caller.
 */
#include "worker_pool.h"

WorkerPool::WorkerPool(unsigned helpers) {
  for (unsigned k = 0; k < helpers; ++k) helpers_.emplace_back(&WorkerPool::help, this);
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : helpers_) t.join();
}

void WorkerPool::run(uint32_t parts, const std::function<void(uint32_t)>& part) {
  if (parts == 0) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    part_ = &part;
    parts_ = parts;
    next_ = finished_ = 0;
    // The changed number is how a helper tells a new job from a spurious wake-up.
    ++job_;
  }
  wake_.notify_all();
  work();
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return finished_ == parts_; });
  part_ = nullptr;
}

// Takes parts until none is left.
void WorkerPool::work() {
  for (;;) {
    uint32_t k;
    const std::function<void(uint32_t)>* part;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // A helper that wakes after the job is over finds part_ cleared and returns to waiting.
      if (part_ == nullptr || next_ == parts_) return;
      k = next_++;
      part = part_;
    }
    (*part)(k);
    bool all;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      all = ++finished_ == parts_;
    }
    if (all) done_.notify_all();
  }
}

void WorkerPool::help() {
  uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] { return stopping_ || job_ != seen; });
      if (stopping_) return;
      seen = job_;
    }
    work();
  }
}
