// The profile weights' and global match value's exponential: a bit-level
// approximation of e^y built in the high word of a double.
#pragma once

#include <cstdint>
#include <cstring>

// t = 1512775.3951951857 * y + 1072632447.0; 0 when t < 0; otherwise the
// double whose high 32 bits are t truncated toward zero and whose low 32 bits
// are 0. Writes the static union _eco (one per thread), so it is not
// reentrant within a thread.
double fastExp(double y);

// The same value without touching _eco: safe on any thread.
inline double fastExpPure(double y) {
  const double t = 1512775.3951951857 * y + 1072632447.0;
  if (t < 0.0) return 0.0;
  // A NaN or out-of-range t converts like the x86 truncating conversion does
  // (INT32_MIN), so the result is defined and equals what the vector forms give.
  const int32_t hi = (t < 2147483648.0) ? static_cast<int32_t>(t) : INT32_MIN;
  const uint64_t bits = static_cast<uint64_t>(static_cast<uint32_t>(hi)) << 32;
  double out;
  std::memcpy(&out, &bits, sizeof out);
  return out;
}
