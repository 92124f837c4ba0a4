// Memory for reading uploads: each read takes a share of a budget sized by
// what it will hold (its text, and the parsed records of mmCIF, about ten
// times its text), and waits while the others hold the rest, so the reads
// running at once stay within the budget whatever arrives.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>

struct ReadGate {
  size_t budget = 0;
  size_t held = 0;
  std::mutex mutex;
  std::condition_variable freed;
};

// Reads that never wait for the gate.
constexpr size_t kSmallRead = size_t{1} << 20;

// Memory a read of text of this size and kind is taken to need.
size_t readWeight(size_t textBytes, bool cif);

// A share of the gate, held while it lives. taken is false when the share
// did not come before until (or can never fit: larger than the budget).
struct ReadShare {
  ReadGate& gate;
  size_t weight;
  bool taken = false;
  bool fits = true;
  ReadShare(ReadGate& g, size_t w, std::chrono::steady_clock::time_point until);
  ~ReadShare();
  ReadShare(const ReadShare&) = delete;
  ReadShare& operator=(const ReadShare&) = delete;
};
