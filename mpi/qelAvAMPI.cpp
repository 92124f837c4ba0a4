// qelAvAMPI DBname -nw|-sw [options]: qelAvA's scores of every pair, the
// rows dealt out to MPI ranks; rank 0 writes qelAvA's bytes, or the table
// of selected pairs.
#include <mpi.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "ava_options.h"
#include "deal_rows.h"
#include "gather_table.h"
#include "load_db.h"
#include "entry_names.h"
#include "pair_selection.h"
#include "qel_version.h"
#include "rank_output.h"
#include "rank_threads.h"

namespace {

const char* const kUsage =
    "Usage: mpirun [MPI options] qelAvAMPI DBname -nw|-sw [options]\n"
    "Scores every pair of a qelAvA database as qelAvA does, the rows shared out\n"
    "among the MPI ranks; rank 0 prints qelAvA's score matrix on standard output.\n"
    "The method may be given as qelMkDB's (-sw2: -sw on two-width profiles).\n"
    "  --top K            instead, a table of each entry's K best partners\n"
    "  --rank-by raw|norm rank the table by the raw (default) or normalised score\n"
    "  --min-raw S        instead, a table of the pairs with a raw score of at\n"
    "                     least S (also --min S; with --top: the K best of those)\n"
    "  --min-norm S       the same by the normalised score\n"
    "  --max-evalue E     of those, the pairs of an E-value of at most E\n"
    "  --names FILE       names of the entries for the table (default DBname.names)\n"
    "  --output FILE      rank 0 writes to FILE instead of standard output (spares\n"
    "                     mpirun forwarding every byte)\n"
    "  -j, --threads N    worker threads per rank (default: the rank's share of its\n"
    "                     node's processors)\n"
    "  -h, --help         this text\n"
    "  --version          the version\n"
    "Exit status: 0 done, 1 wrong command line, 2 unreadable database or names\n"
    "file, or output that cannot be written.\n";


// What a rank learnt about its database, shared with all before any scoring.
struct ReadReport {
  int32_t code;  // 0 read; -1 not found; -2 names or output file; 1 other
  // Fills the gap before the 8-byte fingerprint, so the struct has no padding and every byte sent
  // is initialised.
  int32_t unused;
  uint64_t fingerprint;
};

// Returns the process's exit status and runs between MPI's start and MPI_Finalize. The returns
// before the exchange of reports depend only on the command line, so ranks started with the same
// arguments leave together; after that, all ranks act on the same reports.
int run(int argc, char** argv, int rank, int ranks) {
  AvaRunOptions options;
  std::string error;
  if (!parseAvaRunOptions(argc, argv, options, error)) {
    if (rank == 0) std::cerr << "qelAvAMPI: " << error << "\n" << kUsage;
    return 1;
  }
  if (options.help || options.version) {
    if (rank == 0) std::cout << (options.help ? kUsage : "qelAvAMPI " QEL_VERSION "\n") << std::flush;
    return 0;
  }

  ProfileDb db;
  std::string message;
  ReadReport mine{0, 0, 0};
  std::vector<NamesEntry> names;
  const int loaded = loadAvaDb(options.dbPath, options.method, db, message);
  if (loaded != 0) {
    mine.code = message == "Error, DB file not found" ? -1 : 1;
  } else {
    // Stays 0 when loading failed; the code is then what marks this rank as failed.
    mine.fingerprint = dbFingerprint(db);
    const std::string mismatch = methodDimProblem(options, db.dim);
    if (!mismatch.empty()) {
      // A method that does not fit the database's dimension shares code -2, which sends its
      // message to standard error below.
      message = mismatch;
      mine.code = -2;
    }
    const std::string namesPath = options.namesPath.empty() ? options.dbPath + ".names" : options.namesPath;
    if (rank == 0 && mine.code == 0 && options.table() && !readEntryNames(namesPath, entryLengths(db), db.entryCount, names, message))
      mine.code = -2;
    // Comes after the other checks, so a bad database or names file never gets as far as creating
    // an output file.
    if (rank == 0 && mine.code == 0 && !options.outputPath.empty() && !openRankOutput(options.outputPath)) {
      message = options.outputPath + ": cannot open the output file";
      mine.code = -2;
    }
  }
  std::vector<ReadReport> reports(static_cast<size_t>(ranks));
  // Failed ranks must get here too: a rank that returned early would leave the others waiting in
  // this collective call. Sending raw bytes relies on all ranks laying out ReadReport alike.
  MPI_Allgather(&mine, sizeof mine, MPI_BYTE, reports.data(), sizeof mine, MPI_BYTE, MPI_COMM_WORLD);
  int failed = -1;
  // Finds the lowest rank that failed or whose fingerprint differs from rank 0's. Codes 0, 0, 1, 1
  // with equal fingerprints give failed = 2 on every rank, so all take the same branch. Rank 0 can
  // only fail by its code.
  for (int r = 0; r < ranks && failed < 0; ++r)
    if (reports[static_cast<size_t>(r)].code != 0 || reports[static_cast<size_t>(r)].fingerprint != reports[0].fingerprint)
      failed = r;
  if (failed >= 0) {
    // Only the failing rank holds its own message; rank 0 knows just the code and prints a general
    // line.
    if (rank == failed && rank != 0 && mine.code != 0) std::cerr << "qelAvAMPI: rank " << rank << ": " << message << std::endl;
    if (rank == 0) {
      if (failed == 0 && mine.code == -2)
        std::cerr << "qelAvAMPI: " << message << std::endl;
      else if (failed == 0)
        std::cout << message << std::endl;
      else if (reports[static_cast<size_t>(failed)].code != 0)
        std::cout << "Error, rank " << failed << " cannot read the DB file" << std::endl;
      else
        std::cout << "Error, rank " << failed << " read a different DB file" << std::endl;
    }
    // Does nothing except on rank 0 when it had already opened a file and another rank failed.
    discardRankOutput();
    releaseProfileDb(db);
    return 2;
  }

  // defaultRankThreads is collective, so either all ranks call it or none; that holds as long as
  // they were given the same --threads.
  const unsigned threads = options.threads != 0 ? options.threads : defaultRankThreads(MPI_COMM_WORLD);
  CandidateStore store;
  RowJob job;
  job.set = profileSetOf(db);
  job.method = pairMethodOf(options.method);
  job.threads = threads;
  if (options.table()) {
    // Each rank fills a store of its own for all entries, with candidates only from the rows it
    // scored, so one entry's partners may be spread over several ranks until they are gathered.
    initCandidateStore(store, selectionRuleOf(options, job.set.lengths), db.entryCount, entryLengths(db));
    job.store = &store;
  }
  if (rank == 0)
    dealAndWrite(job, ranks);
  else
    askAndScore(job);
  // Every rank has to take part, and only once its own scoring is over, since the store must be
  // complete by then.
  if (options.table())
    gatherAndWriteTable(store, job.set, options.method == AvaMethod::Local, db.dim, options.maxEvalue, names, rank,
                        ranks);
  // Not earlier: job.set and the store's length pointers refer to the database's memory.
  releaseProfileDb(db);
  // True at once on ranks that opened no file. On failure abortJob ends the whole job, so neither
  // the return below nor MPI_Finalize is reached.
  if (!commitRankOutput()) abortJob("Error, cannot write " + options.outputPath);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int provided = 0;
  // Asks for the level where a process may run several threads but only the one that started MPI
  // calls it, so worker threads must make no MPI calls.
  if (MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided) != MPI_SUCCESS) {
    std::cerr << "qelAvAMPI: MPI did not start" << std::endl;
    return 2;
  }
  int rank = 0, ranks = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &ranks);
  // run returns its status instead of exiting, so that MPI_Finalize is reached after errors as
  // well.
  const int status = run(argc, argv, rank, ranks);
  MPI_Finalize();
  return status;
}
