/*
 * Defines the constants that the accessors in scoring.h pick by profile dimension.
 */
#include "scoring.h"

const float nuVals[4] = {0.67f, 0.41f, 0.24f, 0.15f};
const float gapVals[2] = {-0.53f, -0.5f};
