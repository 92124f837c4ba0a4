// Parallel map whose results are consumed in input order.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// Computes produce(i) for every i below count on `threads` threads and hands
// each result to consume(i, result) on the calling thread in increasing i.
// At most `window` results exist at any time. consume returns false to stop
// the run; the function then returns false once the workers have finished.
template <typename Result, typename Produce, typename Consume>
bool runOrdered(size_t count, unsigned threads, size_t window, Produce produce, Consume consume) {
  if (window == 0) window = 1;
  std::mutex mutex;
  std::condition_variable ready;  // a result has arrived
  std::condition_variable room;   // a slot has been freed
  std::vector<std::optional<Result>> slots(window);
  size_t next = 0;      // next index to hand to a worker
  size_t consumed = 0;  // results handed to consume so far
  bool stop = false;

  auto work = [&] {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      room.wait(lock, [&] { return stop || next >= count || next < consumed + window; });
      if (stop || next >= count) return;
      const size_t i = next++;
      lock.unlock();
      Result result = produce(i);
      lock.lock();
      slots[i % window] = std::move(result);
      ready.notify_one();
    }
  };
  std::vector<std::thread> workers;
  for (unsigned t = 0; t < threads; ++t) workers.emplace_back(work);

  bool ok = true;
  for (size_t i = 0; i < count && ok; ++i) {
    std::unique_lock<std::mutex> lock(mutex);
    ready.wait(lock, [&] { return slots[i % window].has_value(); });
    Result result = std::move(*slots[i % window]);
    slots[i % window].reset();
    lock.unlock();
    ok = consume(i, result);
    // Counted as gone only now: the result being consumed is one of the window.
    lock.lock();
    ++consumed;
    room.notify_all();
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    stop = true;
  }
  room.notify_all();
  for (auto& worker : workers) worker.join();
  return ok;
}
