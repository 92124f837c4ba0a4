// A few threads kept waiting between jobs, so that a query pays a wake-up,
// not a thread start, to run on every core.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class WorkerPool {
 public:
  // helpers threads besides the caller's (0: everything on the caller).
  explicit WorkerPool(unsigned helpers);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Calls part(k) once for every k in [0, parts), on the helpers and the
  // calling thread, and returns when all calls are done. One job at a time.
  void run(uint32_t parts, const std::function<void(uint32_t)>& part);

  unsigned threads() const { return static_cast<unsigned>(helpers_.size()) + 1; }

 private:
  void help();
  void work();

  std::mutex mutex_;
  std::condition_variable wake_, done_;
  const std::function<void(uint32_t)>* part_ = nullptr;
  uint32_t parts_ = 0, next_ = 0, finished_ = 0;
  uint64_t job_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> helpers_;
};
