#include "fast_exp.h"

namespace {
// A double overlaid with its two 32-bit halves (little-endian: low word first).
union EcoUnion {
  double d;
  struct {
    int32_t lo;
    int32_t hi;
  } n;
};
}  // namespace

// One per thread, so that profiles can be computed on several threads at once.
static thread_local EcoUnion _eco = {0.0};

double fastExp(double y) {
  const double t = 1512775.3951951857 * y + 1072632447.0;
  if (t < 0.0) return 0.0;
  _eco.n.hi = (t < 2147483648.0) ? static_cast<int32_t>(t) : INT32_MIN;
  return _eco.d;
}
