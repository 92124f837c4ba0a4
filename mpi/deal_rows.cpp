#include "deal_rows.h"

#include <mpi.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "rank_output.h"
#include "row_blocks.h"
#include "row_costs.h"
#include "score_row.h"

namespace {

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

// A block's text on its way to rank 0.
struct PendingSend {
  MPI_Request request;
  std::string bytes;
};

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

}  // namespace

void dealAndWrite(const RowJob& job, int ranks) {
  RankResults results;
  results.table = job.store != nullptr;
  results.store = job.store;
  const std::vector<uint64_t> costs = rowCosts(job.set.lengths, job.set.count);
  Dealer dealer;
  dealer.costs = &costs;
  for (uint64_t c : costs) dealer.remaining += c;
  dealer.ranks = static_cast<unsigned>(ranks);
  dealer.window = kBlocksAhead * static_cast<uint64_t>(ranks) + 2;
  // The table keeps no text: blocks are cut by their work alone.
  dealer.maxScores = results.table ? ~uint64_t{0}
                                   : std::min(kMaxBlockScores, kWindowTextBytes / kBytesPerScore / dealer.window);

  RowBlockPool* pool = startRowBlockPool(job.set, job.method, job.threads, sinkFor(results));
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

void askAndScore(const RowJob& job) {
  RankResults results;
  results.table = job.store != nullptr;
  results.store = job.store;
  RowBlockPool* pool = startRowBlockPool(job.set, job.method, job.threads, sinkFor(results));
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
