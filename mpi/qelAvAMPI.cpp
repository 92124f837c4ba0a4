// qelAvAMPI DBname -nw|-sw [options]: qelAvA's scores of every pair, the
// rows dealt out to MPI ranks; rank 0 writes qelAvA's bytes, or the table
// of selected pairs.
#include <mpi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iostream>
#include <list>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ava_options.h"
#include "load_db.h"
#include "names_file.h"
#include "pair_selection.h"
#include "pair_table.h"
#include "qel_version.h"
#include "rank_threads.h"
#include "row_blocks.h"
#include "row_costs.h"
#include "score_row.h"

namespace {

const char* const kUsage =
    "Usage: mpirun [MPI options] qelAvAMPI DBname -nw|-sw [options]\n"
    "Scores every pair of a qelAvA database as qelAvA does, the rows shared out\n"
    "among the MPI ranks; rank 0 prints qelAvA's score matrix on standard output.\n"
    "  --top K         instead, a table of each entry's K best partners\n"
    "  --min SCORE     instead, a table of the pairs scoring at least SCORE\n"
    "                  (with --top: the K best of those)\n"
    "  --names FILE    names of the entries for the table (default DBname.names)\n"
    "  --output FILE   rank 0 writes to FILE instead of standard output (spares\n"
    "                  mpirun forwarding every byte)\n"
    "  --threads N     worker threads per rank (default: the rank's share of its\n"
    "                  node's processors)\n"
    "  -h, --help      this text\n"
    "  --version       the version\n"
    "Exit status: 0 done, 1 wrong command line, 2 unreadable database or names\n"
    "file, or output that cannot be written.\n";

constexpr int kTagRequest = 1;   // worker -> 0: one more block, please
constexpr int kTagAssign = 2;    // 0 -> worker: {id, begin, end} or {kNoBlock, 0, 0}
constexpr int kTagResult = 3;    // worker -> 0: id, then the block's text
constexpr int kTagFinished = 4;  // worker -> 0: no more messages from me
constexpr uint64_t kNoBlock = ~uint64_t{0};
// Blocks a rank holds at once: one being scored, one waiting, so its threads
// never wait for a message.
constexpr unsigned kBlocksAhead = 2;
// Scores per block at most: bounds the text of a block (about 10 bytes per
// score) that rank 0 holds until it is written, and what all the blocks in
// the window hold together.
constexpr uint64_t kMaxBlockScores = uint64_t{1} << 22;
constexpr uint64_t kWindowTextBytes = uint64_t{1} << 30;
constexpr uint64_t kBytesPerScore = 10;
// Candidates gathered by rank 0 at once when writing the table.
constexpr uint64_t kChunkCandidates = uint64_t{1} << 21;

// What the scoring threads of a rank hand to its main thread.
struct RankResults {
  bool table = false;
  CandidateStore* store = nullptr;
  std::mutex lock;
  std::map<uint64_t, std::vector<std::string>> rowTexts;  // by block, per row
  std::vector<RowBlock> finished;
};

RowBlockSink sinkFor(RankResults& results) {
  RowBlockSink sink;
  sink.row = [&results](const RowBlock& block, uint32_t row, const float* scores, uint32_t count) {
    if (results.table) {
      offerRow(*results.store, row, scores, count);
      return;
    }
    std::ostringstream text;
    writeScoreRow(text, scores, count);
    std::string line = text.str();
    std::lock_guard<std::mutex> held(results.lock);
    results.rowTexts[block.id][row - block.begin] = std::move(line);
  };
  sink.blockDone = [&results](const RowBlock& block) {
    std::lock_guard<std::mutex> held(results.lock);
    results.finished.push_back(block);
  };
  return sink;
}

void queueBlock(RankResults& results, RowBlockPool* pool, const RowBlock& block) {
  if (!results.table) {
    std::lock_guard<std::mutex> held(results.lock);
    results.rowTexts[block.id].resize(block.end - block.begin);
  }
  addRowBlock(pool, block);
}

std::vector<RowBlock> takeFinished(RankResults& results) {
  std::lock_guard<std::mutex> held(results.lock);
  std::vector<RowBlock> done;
  done.swap(results.finished);
  return done;
}

// The block's text after prefix, and its rows forgotten.
std::string takeBlockText(RankResults& results, uint64_t id, std::string prefix) {
  std::lock_guard<std::mutex> held(results.lock);
  auto it = results.rowTexts.find(id);
  if (it == results.rowTexts.end()) return prefix;
  for (const std::string& row : it->second) prefix += row;
  results.rowTexts.erase(it);
  return prefix;
}

void pause() { std::this_thread::sleep_for(std::chrono::microseconds(200)); }

[[noreturn]] void abortJob(const std::string& message) {
  std::cerr << "qelAvAMPI: " << message << std::endl;
  MPI_Abort(MPI_COMM_WORLD, 2);
  std::_Exit(2);
}

// Where rank 0 writes the matrix or the table.
std::FILE* output = stdout;

bool writeAll(const std::string& text) {
  return std::fwrite(text.data(), 1, text.size(), output) == text.size() && std::fflush(output) == 0;
}

// Rank 0's record of the rows dealt out.
struct Dealer {
  const std::vector<uint64_t>* costs = nullptr;
  uint64_t remaining = 0;  // work not yet dealt
  unsigned ranks = 1;
  uint64_t window = 0;     // blocks dealt but not yet written, at most
  uint64_t maxScores = 0;  // per block
  uint32_t nextRow = 0;
  uint64_t nextId = 0;
  uint64_t written = 0;    // blocks written (or, for the table, done)

  bool allDealt() const { return nextRow == costs->size(); }
  bool canDeal() const { return !allDealt() && nextId < written + window; }
  RowBlock deal() {
    RowBlock block;
    block.id = nextId++;
    block.begin = nextRow;
    block.end = blockEnd(*costs, nextRow, nextBlockLimits(remaining, ranks, maxScores));
    for (uint32_t r = block.begin; r < block.end; ++r) remaining -= (*costs)[r];
    nextRow = block.end;
    return block;
  }
};

void dealAndWrite(const ProfileSet& set, PairMethod method, unsigned threads, RankResults& results, int ranks) {
  const std::vector<uint64_t> costs = rowCosts(set.lengths, set.count);
  Dealer dealer;
  dealer.costs = &costs;
  for (uint64_t c : costs) dealer.remaining += c;
  dealer.ranks = static_cast<unsigned>(ranks);
  dealer.window = kBlocksAhead * static_cast<uint64_t>(ranks) + 2;
  // The table keeps no text: blocks are cut by their work alone.
  dealer.maxScores = results.table ? ~uint64_t{0}
                                   : std::min(kMaxBlockScores, kWindowTextBytes / kBytesPerScore / dealer.window);

  RowBlockPool* pool = startRowBlockPool(set, method, threads, sinkFor(results));
  std::map<uint64_t, std::string> ready;  // finished blocks waiting for their turn
  std::deque<int> waiting;                // ranks that asked for a block
  int finishedRanks = 0;
  unsigned ownAhead = 0;
  for (;;) {
    bool busy = false;
    while (ownAhead < kBlocksAhead && dealer.canDeal()) {
      queueBlock(results, pool, dealer.deal());
      ++ownAhead;
      busy = true;
    }
    int flag = 0;
    MPI_Status status;
    while (MPI_Iprobe(MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD, &flag, &status) == MPI_SUCCESS && flag) {
      busy = true;
      int bytes = 0;
      MPI_Get_count(&status, MPI_BYTE, &bytes);
      std::string message(static_cast<size_t>(bytes), '\0');
      MPI_Recv(&message[0], bytes, MPI_BYTE, status.MPI_SOURCE, status.MPI_TAG, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
      if (status.MPI_TAG == kTagRequest) {
        waiting.push_back(status.MPI_SOURCE);
      } else if (status.MPI_TAG == kTagResult) {
        uint64_t id = 0;
        std::memcpy(&id, message.data(), sizeof id);
        ready[id] = message.substr(sizeof id);
      } else if (status.MPI_TAG == kTagFinished) {
        ++finishedRanks;
      }
    }
    while (!waiting.empty() && (dealer.canDeal() || dealer.allDealt())) {
      uint64_t reply[3] = {kNoBlock, 0, 0};
      if (dealer.canDeal()) {
        const RowBlock block = dealer.deal();
        reply[0] = block.id;
        reply[1] = block.begin;
        reply[2] = block.end;
      }
      MPI_Send(reply, 3, MPI_UINT64_T, waiting.front(), kTagAssign, MPI_COMM_WORLD);
      waiting.pop_front();
      busy = true;
    }
    for (const RowBlock& block : takeFinished(results)) {
      ready[block.id] = takeBlockText(results, block.id, std::string());
      --ownAhead;
      busy = true;
    }
    for (auto it = ready.begin(); it != ready.end() && it->first == dealer.written; it = ready.erase(it)) {
      if (!results.table && !writeAll(it->second)) abortJob("Error, cannot write the scores");
      ++dealer.written;
      busy = true;
    }
    if (dealer.allDealt() && dealer.written == dealer.nextId && finishedRanks == ranks - 1 && ownAhead == 0) break;
    if (!busy) pause();
  }
  finishRowBlockPool(pool);
}

struct PendingSend {
  MPI_Request request;
  std::string bytes;
};

void askAndScore(const ProfileSet& set, PairMethod method, unsigned threads, RankResults& results) {
  RowBlockPool* pool = startRowBlockPool(set, method, threads, sinkFor(results));
  unsigned outstanding = 0, ahead = 0;
  bool done = false;
  std::list<PendingSend> sends;
  for (;;) {
    bool busy = false;
    while (!done && ahead + outstanding < kBlocksAhead) {
      MPI_Send(nullptr, 0, MPI_BYTE, 0, kTagRequest, MPI_COMM_WORLD);
      ++outstanding;
    }
    int flag = 0;
    while (outstanding > 0 && MPI_Iprobe(0, kTagAssign, MPI_COMM_WORLD, &flag, MPI_STATUS_IGNORE) == MPI_SUCCESS &&
           flag) {
      uint64_t reply[3];
      MPI_Recv(reply, 3, MPI_UINT64_T, 0, kTagAssign, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
      --outstanding;
      busy = true;
      if (reply[0] == kNoBlock) {
        done = true;
        continue;
      }
      queueBlock(results, pool, RowBlock{reply[0], static_cast<uint32_t>(reply[1]), static_cast<uint32_t>(reply[2])});
      ++ahead;
    }
    for (const RowBlock& block : takeFinished(results)) {
      std::string prefix(sizeof block.id, '\0');
      std::memcpy(&prefix[0], &block.id, sizeof block.id);
      sends.push_back(PendingSend{MPI_REQUEST_NULL, takeBlockText(results, block.id, std::move(prefix))});
      PendingSend& send = sends.back();
      if (send.bytes.size() > static_cast<size_t>(INT32_MAX)) abortJob("Error, a block of rows too large to send");
      MPI_Isend(send.bytes.data(), static_cast<int>(send.bytes.size()), MPI_BYTE, 0, kTagResult, MPI_COMM_WORLD,
                &send.request);
      --ahead;
      busy = true;
    }
    for (auto it = sends.begin(); it != sends.end();) {
      int sent = 0;
      MPI_Test(&it->request, &sent, MPI_STATUS_IGNORE);
      it = sent ? sends.erase(it) : std::next(it);
    }
    if (done && outstanding == 0 && ahead == 0 && sends.empty()) break;
    if (!busy) pause();
  }
  MPI_Send(nullptr, 0, MPI_BYTE, 0, kTagFinished, MPI_COMM_WORLD);
  finishRowBlockPool(pool);
}

struct PackedCandidate {
  uint32_t entry;
  uint32_t partner;
  float score;
};

// Collective: rank 0 gathers every rank's candidates, a run of entries at a
// time, and writes the table.
void gatherAndWriteTable(const CandidateStore& store, const ProfileSet& set, bool local,
                         const std::vector<EntryName>& names, int rank, int ranks) {
  const uint32_t n = set.count;
  std::vector<uint32_t> held(n), total(n);
  for (uint32_t e = 0; e < n; ++e)
    held[e] = static_cast<uint32_t>(store.rule.topK ? store.sizes[e] : store.kept[e].size());
  for (uint32_t at = 0; at < n;) {
    const int piece = static_cast<int>(std::min<uint32_t>(n - at, 1u << 24));
    MPI_Allreduce(held.data() + at, total.data() + at, piece, MPI_UINT32_T, MPI_SUM, MPI_COMM_WORLD);
    at += static_cast<uint32_t>(piece);
  }
  if (rank == 0) {
    std::ostringstream header;
    writePairTableHeader(header);
    if (!writeAll(header.str())) abortJob("Error, cannot write the table");
  }
  std::vector<int> counts(static_cast<size_t>(ranks)), starts(static_cast<size_t>(ranks));
  for (uint32_t a = 0; a < n;) {
    uint32_t b = a;
    uint64_t sum = 0;
    while (b < n && (b == a || sum + total[b] <= kChunkCandidates)) sum += total[b++];
    std::vector<PackedCandidate> mine;
    for (uint32_t e = a; e < b; ++e)
      for (const Candidate& c : candidatesOf(store, e)) mine.push_back({e, c.partner, c.score});
    const int bytes = static_cast<int>(mine.size() * sizeof(PackedCandidate));
    MPI_Gather(&bytes, 1, MPI_INT, counts.data(), 1, MPI_INT, 0, MPI_COMM_WORLD);
    std::vector<PackedCandidate> all;
    if (rank == 0) {
      int64_t offset = 0;
      for (int r = 0; r < ranks; ++r) {
        starts[static_cast<size_t>(r)] = static_cast<int>(offset);
        offset += counts[static_cast<size_t>(r)];
      }
      all.resize(static_cast<size_t>(offset) / sizeof(PackedCandidate));
    }
    MPI_Gatherv(mine.data(), bytes, MPI_BYTE, all.data(), counts.data(), starts.data(), MPI_BYTE, 0, MPI_COMM_WORLD);
    if (rank == 0) {
      std::vector<std::vector<Candidate>> byEntry(b - a);
      for (const PackedCandidate& p : all) byEntry[p.entry - a].push_back({p.score, p.partner});
      std::ostringstream text;
      for (uint32_t e = a; e < b; ++e) {
        finishSelection(store.rule, byEntry[e - a]);
        writeEntryRows(text, e, byEntry[e - a], names, set.lengths, local);
      }
      if (!writeAll(text.str())) abortJob("Error, cannot write the table");
    }
    a = b;
  }
}

// What a rank learnt about its database, shared with all before any scoring.
struct ReadReport {
  int32_t code;  // 0 read; -1 not found; -2 names or output file; 1 other
  int32_t unused;
  uint64_t fingerprint;
};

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
  std::vector<EntryName> names;
  const int loaded = loadAvaDb(options.dbPath, options.method, db, message);
  if (loaded != 0) {
    mine.code = message == "Error, DB file not found" ? -1 : 1;
  } else {
    mine.fingerprint = dbFingerprint(db);
    const std::string namesPath = options.namesPath.empty() ? options.dbPath + ".names" : options.namesPath;
    if (rank == 0 && options.table() && !readEntryNames(namesPath, entryLengths(db), db.entryCount, names, message))
      mine.code = -2;
    if (rank == 0 && mine.code == 0 && !options.outputPath.empty() &&
        !(output = std::fopen(options.outputPath.c_str(), "wb"))) {
      output = stdout;
      message = options.outputPath + ": cannot open the output file";
      mine.code = -2;
    }
  }
  std::vector<ReadReport> reports(static_cast<size_t>(ranks));
  MPI_Allgather(&mine, sizeof mine, MPI_BYTE, reports.data(), sizeof mine, MPI_BYTE, MPI_COMM_WORLD);
  int failed = -1;
  for (int r = 0; r < ranks && failed < 0; ++r)
    if (reports[static_cast<size_t>(r)].code != 0 || reports[static_cast<size_t>(r)].fingerprint != reports[0].fingerprint)
      failed = r;
  if (failed >= 0) {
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
    releaseProfileDb(db);
    return 2;
  }

  const unsigned threads = options.threads != 0 ? options.threads : defaultRankThreads(MPI_COMM_WORLD);
  const ProfileSet set = profileSetOf(db);
  CandidateStore store;
  RankResults results;
  results.table = options.table();
  if (results.table) {
    initCandidateStore(store, SelectionRule{options.topK, options.hasMin, options.minScore}, db.entryCount);
    results.store = &store;
  }
  if (rank == 0)
    dealAndWrite(set, pairMethodOf(options.method), threads, results, ranks);
  else
    askAndScore(set, pairMethodOf(options.method), threads, results);
  if (results.table) gatherAndWriteTable(store, set, options.method == AvaMethod::Local, names, rank, ranks);
  releaseProfileDb(db);
  if (output != stdout && std::fclose(output) != 0) abortJob("Error, cannot write " + options.outputPath);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int provided = 0;
  if (MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided) != MPI_SUCCESS) {
    std::cerr << "qelAvAMPI: MPI did not start" << std::endl;
    return 2;
  }
  int rank = 0, ranks = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &ranks);
  const int status = run(argc, argv, rank, ranks);
  MPI_Finalize();
  return status;
}
