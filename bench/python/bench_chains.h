// The two chains of the command line, read before the benchmarks run.
#pragma once

#include "structure_chain.h"

extern StructureChain benchFirst, benchSecond;
