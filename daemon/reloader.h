// Reloads of the database and kernel, made on a thread of their own while
// the service goes on answering with the ones in use.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "search_device.h"
#include "search_generation.h"

// The thread lives as long as the process: the OpenCL compiler gives the
// thread that builds a kernel a signal stack of its own, which must not
// outlive it. So a reloader is made once and never destroyed.
class Reloader {
 public:
  // wakeFd: an eventfd written when a reload has finished; withIndex: the
  // index is reloaded with the database.
  Reloader(const qel::DeviceContext& device, int wakeFd, bool withIndex);
  Reloader(const Reloader&) = delete;
  Reloader& operator=(const Reloader&) = delete;

  // Started and its outcome not yet taken; only the caller's thread changes it.
  bool busy() const { return busy_; }
  // Starts a reload; call only when not busy.
  void start();
  // Once the reload started has finished: true, with the new generation
  // (null after a failure, *why saying why), and no longer busy.
  bool finished(std::shared_ptr<SearchGeneration>* loaded, std::string* why);
  // Waits until no reload is running.
  void waitUntilIdle();

 private:
  void run();

  const qel::DeviceContext device_;
  const int wakeFd_;
  const bool withIndex_;
  std::mutex mutex_;
  std::condition_variable work_, done_;
  bool busy_ = false;
  bool requested_ = false;
  bool running_ = false;
  std::shared_ptr<SearchGeneration> loaded_;
  std::string why_;
};
