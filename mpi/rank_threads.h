// How many worker threads one rank runs by default.
#pragma once

#include <mpi.h>

// The processors this process may run on, shared out among the ranks of
// this node that may run on the same ones (the first ranks take one more
// when they do not divide evenly). Collective over world.
unsigned defaultRankThreads(MPI_Comm world);
