// Blocking socket transfers with a silence limit and a wake-up descriptor.
#pragma once

#include <cstddef>

enum class ReadStatus {
  Complete,     // every byte asked for has arrived
  PeerClosed,   // end of stream before the last byte
  Failed,       // the socket reported an error
  TimedOut,     // nothing arrived for the whole silence limit
  Interrupted,  // wakeFd became readable (a stop or reload is pending)
};

// Reads exactly size bytes into buffer, in as many pieces as they come.
// silenceLimitMs bounds each wait for the next piece (negative: no bound);
// wakeFd (or -1) ends the wait as soon as it is readable.
ReadStatus readFully(int fd, void* buffer, size_t size, int silenceLimitMs, int wakeFd);

// Writes all size bytes, continuing after short writes; never raises SIGPIPE.
// False when the socket fails or its send time-out expires.
bool writeFully(int fd, const void* data, size_t size);
