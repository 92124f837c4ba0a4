// The log entry of a failed kernel launch.
#pragma once

#include <cstdint>

#include "qel.h"

namespace qel {

// Logs "Error kernel..." and then, as one message that takes two lines in
// "qel.log", the status, the query length and the number of scores the
// launch was to compute.
void logLaunchFailure(cl_int status, uint32_t queryLength, uint32_t sequenceCount);

}  // namespace qel
