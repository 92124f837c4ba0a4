/*
 * Directs a process's output to standard output or to a pending file that replaces its target only
 * when complete. writeAll writes to whichever is current; commitRankOutput or discardRankOutput
 * ends the file and points rankOutput back at stdout, which marks that no file is open.
 */
#include "rank_output.h"

#include <mpi.h>

#include <cstdlib>
#include <iostream>

#include "atomic_file.h"

std::FILE* rankOutput = stdout;

namespace {

PendingFile pendingOutput;

}  // namespace

bool openRankOutput(const std::string& path) {
  std::string error;
  std::FILE* file = openPending(path, pendingOutput, error);
  if (!file) return false;
  removeTemporariesOnSignal();
  rankOutput = file;
  return true;
}

bool commitRankOutput() {
  if (rankOutput == stdout) return true;
  std::FILE* file = rankOutput;
  // Reset first, so a discardRankOutput after a failed commit doesn't close the file again.
  rankOutput = stdout;
  std::string error;
  return finishPending(file, pendingOutput, error) && installPending(pendingOutput, error);
}

void discardRankOutput() {
  if (rankOutput == stdout) return;
  std::fclose(rankOutput);
  rankOutput = stdout;
  discardPending(pendingOutput);
}

bool writeAll(const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), rankOutput) == text.size() && std::fflush(rankOutput) == 0;
}

[[noreturn]] void abortJob(const std::string& message) {
  discardRankOutput();
  std::cerr << "qelAvAMPI: " << message << std::endl;
  MPI_Abort(MPI_COMM_WORLD, 2);
  std::_Exit(2);
}
