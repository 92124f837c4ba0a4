// The progress line of a search on standard error: queries done, hits a
// second and the time left, rewritten in place. Shown only on a terminal;
// lines for the user go through it so the two do not mix.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

struct SearchProgress {
  bool enabled = false;  // standard error is a terminal and the user did not ask for quiet
  std::string what;      // "queries", "targets read"
  std::chrono::steady_clock::time_point start, lastShown;
  bool lineOpen = false;
  std::mutex lock;
};

// Starts the line: enabled only when wanted and standard error is a terminal.
void startSearchProgress(SearchProgress* progress, bool wanted, const std::string& what);

// done of total (and rows written so far; 0 leaves the rate out), at most
// five times a second.
void showSearchProgress(SearchProgress* progress, uint64_t done, uint64_t total, uint64_t rows);

// Writes a whole line (with its newline) to standard error, the progress
// line cleared first.
void printAboveProgress(SearchProgress* progress, const std::string& line);

// Clears the line for good.
void endSearchProgress(SearchProgress* progress);
