// qelAvATop DBname -nw|-sw --top K|--min SCORE: the table of selected pairs
// of a qelAvA database, scored on every core of this machine.
#include <algorithm>
#include <fstream>
#include <iostream>
#include <thread>
#include <string>
#include <vector>

#include "ava_options.h"
#include "load_db.h"
#include "entry_names.h"
#include "pair_selection.h"
#include "pair_table.h"
#include "qel_version.h"
#include "row_blocks.h"
#include "row_costs.h"

namespace {

const char* const kUsage =
    "Usage: qelAvATop DBname -nw|-sw [--top K] [--min-raw S] [--min-norm S] [options]\n"
    "Scores every pair of a qelAvA database as qelAvA does and writes a table\n"
    "of selected pairs instead of the matrix (at least one of --top, --min-raw,\n"
    "--min-norm). The method may be given as qelMkDB's (-sw2: -sw on a database\n"
    "of two-width profiles).\n"
    "  --top K            each entry's K best partners\n"
    "  --rank-by raw|norm rank partners by the raw (default) or normalised score\n"
    "  --min-raw S        the pairs with a raw score of at least S (also --min S)\n"
    "  --min-norm S       the pairs with a normalised score of at least S\n"
    "                     (with --top: the K best of those that pass)\n"
    "  --max-evalue E     of those, the pairs of an E-value of at most E\n"
    "  --names FILE       names of the entries (default DBname.names)\n"
    "  --output FILE      write the table to FILE instead of standard output\n"
    "  -j, --threads N    worker threads (default: one per core)\n"
    "  -h, --help         this text\n"
    "  --version          the version\n"
    "Exit status: 0 done, 1 wrong command line, 2 unreadable database or names\n"
    "file, or output that cannot be written.\n";

// Work per block when one process scores everything: small enough to keep
// every thread busy to the end.
constexpr unsigned kBlocksPerThread = 8;

}  // namespace

// Works in one process and in a fixed order: load and check everything, score all rows into the
// store, then select and write entry by entry. The database is released last, because the set, the
// rule and the store all point into it.
int main(int argc, char** argv) {
  AvaRunOptions options;
  std::string error;
  if (!parseAvaRunOptions(argc, argv, options, error) || (!options.help && !options.version && !options.table())) {
    // error is empty when the command line parsed well but asked for no selection.
    std::cerr << "qelAvATop: " << (error.empty() ? "needs --top or --min-raw or --min-norm" : error) << "\n" << kUsage;
    return 1;
  }
  if (options.help || options.version) {
    std::cout << (options.help ? kUsage : "qelAvATop " QEL_VERSION "\n");
    return 0;
  }
  ProfileDb db;
  std::string message;
  if (loadAvaDb(options.dbPath, options.method, db, message) != 0) {
    std::cout << message << std::endl;
    // Nothing to release here, as a failed load leaves db empty.
    return 2;
  }
  const std::string mismatch = methodDimProblem(options, db.dim);
  if (!mismatch.empty()) {
    std::cerr << "qelAvATop: " << mismatch << std::endl;
    releaseProfileDb(db);
    return 2;
  }
  std::vector<NamesEntry> names;
  const std::string namesPath = options.namesPath.empty() ? options.dbPath + ".names" : options.namesPath;
  if (!readEntryNames(namesPath, entryLengths(db), db.entryCount, names, error)) {
    std::cerr << "qelAvATop: " << error << std::endl;
    releaseProfileDb(db);
    return 2;
  }

  std::ofstream file;
  if (!options.outputPath.empty()) {
    // Opened before scoring, so a path that can't be written is reported without the long wait. An
    // existing file is emptied at this point.
    file.open(options.outputPath, std::ios::binary | std::ios::trunc);
    if (!file) {
      std::cerr << "qelAvATop: " << options.outputPath << ": cannot open the output file" << std::endl;
      releaseProfileDb(db);
      return 2;
    }
  }

  const ProfileSet set = profileSetOf(db);
  CandidateStore store;
  const SelectionRule rule = selectionRuleOf(options, set.lengths);
  initCandidateStore(store, rule, db.entryCount, entryLengths(db));
  RowBlockSink sink;
  // Captures the store by reference, so the store must outlive the pool. Workers may call this at
  // the same time; offerRow does the locking.
  sink.row = [&store](const RowBlock&, uint32_t row, const float* scores, uint32_t count) {
    offerRow(store, row, scores, count);
  };
  // Nothing is left to do per block, since each row is already in the store.
  sink.blockDone = [](const RowBlock&) {};
  RowBlockPool* pool = startRowBlockPool(set, pairMethodOf(options.method), options.threads, sink);
  const std::vector<uint64_t> costs = rowCosts(set.lengths, set.count);
  uint64_t remaining = 0;
  for (uint64_t c : costs) remaining += c;
  // Used only for sizing the blocks; the pool gets options.threads as given. hardware_concurrency
  // may return 0, hence the minimum of 1 below.
  const unsigned threads = options.threads != 0 ? options.threads : std::thread::hardware_concurrency();
  RowBlock block;
  // Ends because blockEnd takes at least one row, so block.end is always past row.
  for (uint32_t row = 0; row < set.count; row = block.end) {
    block.begin = row;
    // Treats each thread as 8 sharers of the work. With 4 threads and 6400000 cells left, a
    // sharer's part is 200000 and the target a quarter of that, 50000, unless the floor is higher.
    // The last argument lifts the limit on scores, so only work ends a block.
    block.end = blockEnd(costs, row, nextBlockLimits(remaining, kBlocksPerThread * std::max(1u, threads), ~uint64_t{0}));
    // Taking off the rows just handed out makes the later blocks smaller, so threads finish close
    // together.
    for (uint32_t r = block.begin; r < block.end; ++r) remaining -= costs[r];
    addRowBlock(pool, block);
    ++block.id;
  }
  // Must come before the selection below: candidatesOf reads the store without its lock, so no
  // worker may still be offering rows.
  finishRowBlockPool(pool);

  std::ostream& out = options.outputPath.empty() ? std::cout : file;
  TableSink table;
  beginTable(&table, out, TableFormat::tsv, kPairColumns);
  const bool local = options.method == AvaMethod::Local;
  const BackgroundOptions backgroundOptions = pairBackgroundOptions(local, db.dim);
  uint64_t fallback = 0, none = 0;
  // Stops early once the stream has failed; the check near the end then reports it.
  for (uint32_t e = 0; e < db.entryCount && out; ++e) {
    std::vector<Candidate> selected = candidatesOf(store, e);
    finishSelection(rule, e, selected);
    const ScoreBackground background = takeEntryBackground(&store.samples, e, set.lengths[e], backgroundOptions);
    // Adds 1 when the comparison holds; the two counts go into the note on standard error.
    fallback += background.source == BackgroundSource::fallback;
    none += background.source == BackgroundSource::none;
    writeEntryRows(&table, e, selected, names, set.lengths, local, background, options.maxEvalue);
  }
  // Each entry is scored against all others, so 5 entries give 4 scores each. The test for 0 keeps
  // the unsigned subtraction from wrapping to a huge number.
  const std::string note =
      backgroundNote(db.entryCount, db.entryCount > 0 ? db.entryCount - 1 : 0, fallback, none, backgroundOptions);
  if (!note.empty()) std::cerr << "qelAvATop: " << note << "\n";
  endTable(&table);
  // Closed before the check below, because closing writes the buffered rest and a full disk may
  // show up only then.
  if (file.is_open()) file.close();
  releaseProfileDb(db);
  if (!out || (!options.outputPath.empty() && file.fail())) {
    std::cerr << "qelAvATop: Error, cannot write the table" << std::endl;
    return 2;
  }
  return 0;
}
