/*
 * Draws one status line on standard error and rewrites it in place. A caller starts it, reports
 * progress, sends its own messages through printAboveProgress, and ends it; these calls share one
 * lock, so they may come from different threads. lineOpen records that a drawn line is still on
 * the terminal and must be erased before other text.
 */
#include "search_progress.h"

#include <unistd.h>

#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kInterval = std::chrono::milliseconds(200);

// The caller must hold the lock.
void clearLine(SearchProgress* p) {
  if (!p->lineOpen) return;
  std::fputs("\r\033[K", stderr);
  p->lineOpen = false;
}

}  // namespace

void startSearchProgress(SearchProgress* p, bool wanted, const std::string& what) {
  std::lock_guard<std::mutex> held(p->lock);
  clearLine(p);
  p->enabled = wanted && isatty(STDERR_FILENO) == 1;
  p->what = what;
  p->start = Clock::now();
  // Set one interval back so that the first call to showSearchProgress draws at once.
  p->lastShown = p->start - kInterval;
}

void showSearchProgress(SearchProgress* p, uint64_t done, uint64_t total, uint64_t rows) {
  std::lock_guard<std::mutex> held(p->lock);
  if (!p->enabled) return;
  const auto now = Clock::now();
  if (now - p->lastShown < kInterval) return;
  p->lastShown = now;
  const double seconds = std::chrono::duration<double>(now - p->start).count();
  std::string text = "\r" + std::to_string(done) + "/" + std::to_string(total) + " " + p->what;
  char number[64];
  if (rows && seconds > 0) {
    std::snprintf(number, sizeof number, ", %.0f hits/s", static_cast<double>(rows) / seconds);
    text += number;
  }
  if (done > 0 && done < total && seconds > 0) {
    // Assumes the rest goes at the average pace so far: 30 of 120 done in 10 s gives 10 / 30 * 90
    // = 30 s, shown as 0:30.
    const double left = seconds / static_cast<double>(done) * static_cast<double>(total - done);
    const long whole = static_cast<long>(left + 0.5);
    std::snprintf(number, sizeof number, ", %ld:%02ld left", whole / 60, whole % 60);
    text += number;
  }
  text += "\033[K";
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
  p->lineOpen = true;
}

void printAboveProgress(SearchProgress* p, const std::string& line) {
  std::lock_guard<std::mutex> held(p->lock);
  clearLine(p);
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

void endSearchProgress(SearchProgress* p) {
  std::lock_guard<std::mutex> held(p->lock);
  clearLine(p);
  p->enabled = false;
}
