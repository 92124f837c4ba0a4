// Which vector instruction set a SIMD family runs: the CPU's widest, or the
// one named in QEL_SIMD (sse2, avx2, avx512, plain), each verified against
// the plain code before first use.
#pragma once

#include <functional>
#include <ostream>

enum class SimdLevel { Sse2, Avx2, Avx512 };

// "sse2", "avx2", "avx512".
const char* simdName(SimdLevel level);

// True when this CPU and its operating system run the level.
bool cpuRuns(SimdLevel level);

// What QEL_SIMD asks for. Unset, empty or "auto": the widest the CPU runs.
struct SimdRequest {
  bool plain = false;             // "plain": no vector code at all
  SimdLevel widest = SimdLevel::Avx512;  // the widest level allowed
};

// Parses a QEL_SIMD value (nullptr for unset). An unknown value gives the
// default and a warning on warnings.
SimdRequest parseSimdRequest(const char* value, std::ostream& warnings);

// The request from the environment, read once per process.
SimdRequest simdRequestFromEnvironment();

// Starting at the widest level the request allows and the CPU runs, returns
// true with the first level whose check passes, or false for the plain code.
// Every level that fails its check costs one warning naming family.
bool pickVerifiedLevel(const char* family, const SimdRequest& request,
                       const std::function<bool(SimdLevel)>& check, std::ostream& warnings, SimdLevel& picked);
