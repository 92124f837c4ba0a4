#include "simd_dispatch.h"

#include <initializer_list>

namespace {

// The wider sets are only built after the CPU check: their builders are
// compiled for their own instruction set.
bool supported(SimdLevel level) {
  switch (level) {
    case SimdLevel::Sse2:
      return true;
    case SimdLevel::Avx2:
      return __builtin_cpu_supports("avx2");
    case SimdLevel::Avx512:
      return __builtin_cpu_supports("avx512f");
  }
  return false;
}

}  // namespace

const KernelSet* kernelsFor(SimdLevel level) {
  if (!supported(level)) return nullptr;
  switch (level) {
    case SimdLevel::Sse2: {
      static const KernelSet set = sse2Kernels();
      return &set;
    }
    case SimdLevel::Avx2: {
      static const KernelSet set = avx2Kernels();
      return &set;
    }
    case SimdLevel::Avx512: {
      static const KernelSet set = avx512Kernels();
      return &set;
    }
  }
  return nullptr;
}

const KernelSet& bestKernels() {
  static const KernelSet* chosen = [] {
    for (SimdLevel level : {SimdLevel::Avx512, SimdLevel::Avx2})
      if (const KernelSet* set = kernelsFor(level)) return set;
    return kernelsFor(SimdLevel::Sse2);
  }();
  return *chosen;
}
