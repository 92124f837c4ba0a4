/*
 * Loads a new search generation on a detached thread and holds the outcome until the event loop
 * takes it. start raises requested_, run turns that into running_ while it loads without the lock,
 * and finished hands over the result once both are down again.
 */
#include "reloader.h"

#include <unistd.h>

#include <cstdint>
#include <thread>

Reloader::Reloader(const qel::DeviceContext& device, int wakeFd, bool withIndex)
    : device_(device), wakeFd_(wakeFd), withIndex_(withIndex) {
  std::thread(&Reloader::run, this).detach();
}

void Reloader::start() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    busy_ = true;
    requested_ = true;
  }
  work_.notify_one();
}

bool Reloader::finished(std::shared_ptr<SearchGeneration>* loaded, std::string* why) {
  std::lock_guard<std::mutex> lock(mutex_);
  // busy_ outlasts the load itself: it falls here, when the outcome is taken, so a new start
  // cannot overwrite a result nobody has seen.
  if (!busy_ || requested_ || running_) return false;
  *loaded = std::move(loaded_);
  *why = why_;
  busy_ = false;
  return true;
}

void Reloader::waitUntilIdle() {
  std::unique_lock<std::mutex> lock(mutex_);
  done_.wait(lock, [this] { return !requested_ && !running_; });
}

void Reloader::run() {
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      work_.wait(lock, [this] { return requested_; });
      requested_ = false;
      running_ = true;
    }
    std::string why;
    std::shared_ptr<SearchGeneration> loaded = loadSearchGeneration(device_, withIndex_, &why);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      loaded_ = std::move(loaded);
      why_ = why;
      running_ = false;
    }
    done_.notify_all();
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = write(wakeFd_, &one, sizeof one);
  }
}
