/*
 * Works out a default thread count from the processors this rank may use, divided among the ranks
 * of the node whose processor sets are identical. The ranks exchange their affinity masks within
 * the node, and the node's first rank warns when the masks together leave processors out. Every
 * rank of world has to call it, or the collective calls do not complete.
 */
#include "rank_threads.h"

#include <sched.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <thread>
#include <vector>

unsigned defaultRankThreads(MPI_Comm world) {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  unsigned cpus = 0;
  if (sched_getaffinity(0, sizeof mask, &mask) == 0) cpus = static_cast<unsigned>(CPU_COUNT(&mask));
  if (cpus == 0) cpus = std::max(1u, std::thread::hardware_concurrency());

  MPI_Comm node;
  MPI_Comm_split_type(world, MPI_COMM_TYPE_SHARED, 0, MPI_INFO_NULL, &node);
  int rank = 0, size = 1;
  MPI_Comm_rank(node, &rank);
  MPI_Comm_size(node, &size);
  std::vector<cpu_set_t> masks(static_cast<size_t>(size));
  MPI_Allgather(&mask, sizeof mask, MPI_BYTE, masks.data(), sizeof mask, MPI_BYTE, node);
  MPI_Comm_free(&node);

  // mpirun binds each rank to one core by default: say so when that leaves
  // processors of the node unused.
  cpu_set_t all;
  CPU_ZERO(&all);
  for (cpu_set_t& m : masks) CPU_OR(&all, &all, &m);
  const unsigned online = std::thread::hardware_concurrency();
  if (rank == 0 && online > 0 && static_cast<unsigned>(CPU_COUNT(&all)) < online)
    std::cerr << "qelAvAMPI: the ranks on this node may run on " << CPU_COUNT(&all) << " of its " << online
              << " processors (mpirun binds ranks to cores unless told --bind-to none, or --map-by with PE=)"
              << std::endl;

  unsigned sharing = 0, before = 0;
  for (int r = 0; r < size; ++r) {
    // Sets that merely overlap are not counted as shared.
    if (!CPU_EQUAL(&masks[static_cast<size_t>(r)], &mask)) continue;
    ++sharing;
    if (r < rank) ++before;
  }
  if (sharing <= 1) return cpus;
  // With 8 processors and 3 ranks sharing them, share is 2 and extra 2, giving 3, 3 and 2 threads.
  // With more ranks than processors each still gets 1.
  const unsigned share = cpus / sharing, extra = cpus % sharing;
  return std::max(1u, share + (before < extra ? 1 : 0));
}
