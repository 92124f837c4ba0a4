/*
 * Prints a count and an average rate to standard error, throttled by a steady clock. startProgress
 * sets up the state that the other calls share; showProgress reports at intervals, and lineOpen
 * tells clearProgressLine whether there is a line to erase.
 */
#include "progress.h"

#include <unistd.h>

#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kTerminalInterval = std::chrono::milliseconds(200);
constexpr auto kLineInterval = std::chrono::seconds(10);

void report(Progress& progress, size_t done, bool endLine) {
  const auto now = Clock::now();
  progress.lastShown = now;
  const double seconds = std::chrono::duration<double>(now - progress.start).count();
  const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
  const char* begin = progress.terminal ? "\r" : "";
  // The erase sequence removes what is left of a longer previous line.
  const char* end = !progress.terminal ? "\n" : endLine ? "\033[K\n" : "\033[K";
  std::fprintf(stderr, "%s%zu/%zu structures, %.1f/s%s", begin, done, progress.total, rate, end);
  std::fflush(stderr);
  progress.everShown = true;
  progress.lineOpen = progress.terminal && !endLine;
}

}  // namespace

Progress startProgress(size_t total, bool enabled) {
  Progress progress;
  progress.enabled = enabled;
  progress.terminal = isatty(STDERR_FILENO) == 1;
  progress.total = total;
  // Setting lastShown to the start delays the first report by a full interval, so a run shorter
  // than that prints nothing, even from finishProgress.
  progress.start = progress.lastShown = Clock::now();
  return progress;
}

void showProgress(Progress& progress, size_t done) {
  if (!progress.enabled) return;
  // The casts give both branches of the conditional one type.
  const auto interval = progress.terminal ? std::chrono::duration_cast<Clock::duration>(kTerminalInterval)
                                          : std::chrono::duration_cast<Clock::duration>(kLineInterval);
  if (Clock::now() - progress.lastShown < interval) return;
  report(progress, done, false);
}

void clearProgressLine(Progress& progress) {
  if (!progress.lineOpen) return;
  std::fputs("\r\033[K", stderr);
  progress.lineOpen = false;
}

void finishProgress(Progress& progress, size_t done) {
  if (progress.enabled && progress.everShown) report(progress, done, true);
}
