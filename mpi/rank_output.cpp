/*
 * Writes rank 0's text to a single stream, flushed at each call so that errors show up at once.
 */
#include "rank_output.h"

#include <mpi.h>

#include <cstdlib>
#include <iostream>

std::FILE* rankOutput = stdout;

bool writeAll(const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), rankOutput) == text.size() && std::fflush(rankOutput) == 0;
}

[[noreturn]] void abortJob(const std::string& message) {
  std::cerr << "qelAvAMPI: " << message << std::endl;
  MPI_Abort(MPI_COMM_WORLD, 2);
  // Keeps the noreturn promise should MPI_Abort return.
  std::_Exit(2);
}
