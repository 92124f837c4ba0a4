/*
 * Computes exp in double, returning zero directly for arguments below -750.
 */
#include <cmath>

#include "profile_kernels.h"

double laplaceWeightExact(float y) { return y < -750.0f ? 0.0 : std::exp(static_cast<double>(y)); }
