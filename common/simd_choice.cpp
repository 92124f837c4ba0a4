/*
 * Maps a requested name to a vector level, then walks the levels from widest to narrowest until
 * one is allowed, runs on the CPU and passes the caller's check. Parsing and warnings both take
 * their spelling from simdName, so a name changes in one place.
 */
#include "simd_choice.h"

#include <cstdlib>
#include <cstring>
#include <iostream>

const char* simdName(SimdLevel level) {
  switch (level) {
    case SimdLevel::Sse2:
      return "sse2";
    case SimdLevel::Avx2:
      return "avx2";
    case SimdLevel::Avx512:
      return "avx512";
  }
  return "?";
}

bool cpuRuns(SimdLevel level) {
  switch (level) {
    case SimdLevel::Sse2:
      // SSE2 belongs to the x86-64 baseline, so there is nothing to ask the CPU.
      return true;
    case SimdLevel::Avx2:
      return __builtin_cpu_supports("avx2");
    case SimdLevel::Avx512:
      return __builtin_cpu_supports("avx512f");
  }
  return false;
}

SimdRequest parseSimdRequest(const char* value, std::ostream& warnings) {
  SimdRequest request;
  if (value == nullptr || *value == '\0' || std::strcmp(value, "auto") == 0) return request;
  if (std::strcmp(value, "plain") == 0) {
    request.plain = true;
    return request;
  }
  for (SimdLevel level : {SimdLevel::Sse2, SimdLevel::Avx2, SimdLevel::Avx512})
    if (std::strcmp(value, simdName(level)) == 0) {
      request.widest = level;
      return request;
    }
  warnings << "qel: QEL_SIMD=" << value << " is not one of sse2, avx2, avx512, plain, auto; using auto\n";
  return request;
}

SimdRequest simdRequestFromEnvironment() {
  // The static makes the first call parse and warn; later calls reuse that result even if the
  // variable has changed since.
  static const SimdRequest request = parseSimdRequest(std::getenv("QEL_SIMD"), std::cerr);
  return request;
}

bool pickVerifiedLevel(const char* family, const SimdRequest& request,
                       const std::function<bool(SimdLevel)>& check, std::ostream& warnings, SimdLevel& picked) {
  if (request.plain) return false;
  const SimdLevel order[] = {SimdLevel::Avx512, SimdLevel::Avx2, SimdLevel::Sse2};
  bool allowed = false;
  for (SimdLevel level : order) {
    // Stays true once the requested level is reached: for Avx2, Avx512 is skipped, then Avx2 and
    // Sse2 are both tried.
    allowed = allowed || level == request.widest;
    if (!allowed || !cpuRuns(level)) continue;
    if (check(level)) {
      picked = level;
      return true;
    }
    warnings << "qel: the " << simdName(level) << " " << family
             << " disagree with the plain code on their self-check; trying a narrower set\n";
  }
  return false;
}
