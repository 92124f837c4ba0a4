// Progress of a long build on standard error: a count and a rate, rewritten
// in place on a terminal, as a plain line every few seconds otherwise.
#pragma once

#include <chrono>
#include <cstddef>

struct Progress {
  bool enabled = true;
  bool terminal = false;
  size_t total = 0;
  std::chrono::steady_clock::time_point start;
  std::chrono::steady_clock::time_point lastShown;
  bool everShown = false;
  bool lineOpen = false;  // an in-place line is on the terminal
};

Progress startProgress(size_t total, bool enabled);

// Reports done of total, unless the last report is too recent.
void showProgress(Progress& progress, size_t done);

// Removes an in-place line so that a message can take its place.
void clearProgressLine(Progress& progress);

// Final report, when any was shown before; ends the in-place line.
void finishProgress(Progress& progress, size_t done);
