/*
 * Charges each read against a shared budget, blocking a large one until enough is released or its
 * deadline passes.
 */
#include "read_gate.h"

size_t readWeight(size_t textBytes, bool cif) { return textBytes * (cif ? 10 : 2) + 65536; }

ReadShare::ReadShare(ReadGate& g, size_t w, std::chrono::steady_clock::time_point until) : gate(g), weight(w) {
  // Small reads (a search's upload) are part of the fixed amount: they never wait.
  if (weight <= kSmallRead) {
    weight = 0;
    taken = true;
    return;
  }
  std::unique_lock<std::mutex> lock(gate.mutex);
  fits = weight <= gate.budget;
  if (!fits) return;
  taken = gate.freed.wait_until(lock, until, [&] { return gate.held + weight <= gate.budget; });
  if (taken) gate.held += weight;
}

ReadShare::~ReadShare() {
  if (!taken || weight == 0) return;
  {
    std::lock_guard<std::mutex> lock(gate.mutex);
    gate.held -= weight;
  }
  // All waiters are woken, since they want different weights: one woken alone might still not fit
  // while another would.
  gate.freed.notify_all();
}
