/*
 * Formats the numbers of a failed launch into a stack buffer and hands them to the log after a
 * fixed headline.
 */
#include "launch_log.h"

#include <cstdio>

#include "clUtil.h"

namespace qel {

void logLaunchFailure(cl_int status, uint32_t queryLength, uint32_t sequenceCount) {
  log_message("qel.log", "Error kernel...");
  // The longest text, 42 fixed characters plus 11, 10 and 10 for the numbers, fits with its
  // terminator.
  char text[128];
  std::snprintf(text, sizeof text, "%d\nLength of query : %u , number of results : %u", static_cast<int>(status),
                queryLength, sequenceCount);
  log_message("qel.log", text);
}

}  // namespace qel
