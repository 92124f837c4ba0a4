// Prints the instruction set each SIMD family runs, as QEL_SIMD leaves it.
#include <cstdio>

#include "profile_dispatch.h"
#include "simd_dispatch.h"

int main() {
  std::printf("profile %s\nallpairs %s\n", profileKernelsName(), bestKernels().name);
  return 0;
}
