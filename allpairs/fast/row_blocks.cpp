#include "row_blocks.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "simd_dispatch.h"

namespace {

// Batches of lanes per work item, as the whole-matrix path uses.
constexpr uint32_t kItemBatches = 4;

struct OpenRow {
  uint32_t row = 0;
  std::vector<uint32_t> partners;  // entries j > row, shortest first
  std::vector<float> scores;       // by j - row - 1
  uint32_t itemsLeft = 0;
};

struct OpenBlock {
  RowBlock block;
  uint32_t nextRow = 0;   // next row to open
  uint32_t rowsLeft = 0;  // rows not yet passed to the sink
};

// What a worker does next.
struct Task {
  OpenBlock* block = nullptr;
  std::shared_ptr<OpenRow> row;
  uint32_t begin = 0, end = 0;  // partner positions; empty: deliver the row
};

}  // namespace

struct RowBlockPool {
  ProfileSet set;
  PairMethod method;
  const KernelSet* kernels;
  RowBlockSink sink;
  uint32_t itemPairs;
  std::vector<uint32_t> byLength;  // every entry, shortest first

  std::mutex lock;
  std::condition_variable workCv;  // a block was queued or the pool closes
  std::condition_variable idleCv;  // a block was finished
  std::deque<std::unique_ptr<OpenBlock>> blocks;  // unfinished, in order
  size_t issuing = 0;              // blocks[issuing] is the one being issued
  std::shared_ptr<OpenRow> current;  // row whose items are being issued
  uint32_t nextPos = 0;
  bool closing = false;
  std::vector<std::thread> threads;
};

namespace {

// With the lock held: the next task, or false once closing and nothing is left.
bool claim(RowBlockPool& p, std::unique_lock<std::mutex>& held, Task& task) {
  for (;;) {
    if (p.current && p.nextPos < p.current->partners.size()) {
      task.block = p.blocks[p.issuing].get();
      task.row = p.current;
      task.begin = p.nextPos;
      task.end = std::min<uint32_t>(static_cast<uint32_t>(p.current->partners.size()), p.nextPos + p.itemPairs);
      p.nextPos = task.end;
      return true;
    }
    p.current.reset();
    if (p.issuing < p.blocks.size()) {
      OpenBlock& b = *p.blocks[p.issuing];
      if (b.nextRow == b.block.end) {
        ++p.issuing;
        continue;
      }
      auto row = std::make_shared<OpenRow>();
      row->row = b.nextRow++;
      for (uint32_t e : p.byLength)
        if (e > row->row) row->partners.push_back(e);
      row->scores.assign(row->partners.size(), 0.0f);
      const uint32_t pairs = static_cast<uint32_t>(row->partners.size());
      row->itemsLeft = (pairs + p.itemPairs - 1) / p.itemPairs;
      if (pairs == 0) {
        task.block = &b;
        task.row = row;
        task.begin = task.end = 0;
        return true;
      }
      p.current = row;
      p.nextPos = 0;
      continue;
    }
    if (p.closing) return false;
    p.workCv.wait(held);
  }
}

// With the lock released: hands the finished row to the sink and, after the
// block's last row, the block.
void deliver(RowBlockPool& p, std::unique_lock<std::mutex>& held, OpenBlock& b, const OpenRow& row) {
  p.sink.row(b.block, row.row, row.scores.data(), static_cast<uint32_t>(row.scores.size()));
  held.lock();
  const bool last = --b.rowsLeft == 0;
  held.unlock();
  if (!last) return;
  p.sink.blockDone(b.block);
  held.lock();
  for (size_t k = 0; k < p.blocks.size(); ++k) {
    if (p.blocks[k].get() != &b) continue;
    p.blocks.erase(p.blocks.begin() + static_cast<long>(k));
    if (k < p.issuing) --p.issuing;
    break;
  }
  p.idleCv.notify_all();
  held.unlock();
}

void work(RowBlockPool& p) {
  LaneScratch scratch;
  std::vector<float> scores(p.itemPairs);
  std::unique_lock<std::mutex> held(p.lock);
  Task task;
  while (claim(p, held, task)) {
    held.unlock();
    OpenRow& row = *task.row;
    bool rowDone = task.begin == task.end;
    if (!rowDone) {
      scoreAgainst(*p.kernels, p.set, p.method, row.row, row.partners.data() + task.begin, task.end - task.begin,
                   scores.data(), scratch);
      for (uint32_t t = task.begin; t < task.end; ++t) row.scores[row.partners[t] - row.row - 1] = scores[t - task.begin];
      held.lock();
      rowDone = --row.itemsLeft == 0;
      held.unlock();
    }
    if (rowDone) deliver(p, held, *task.block, row);
    task.row.reset();
    held.lock();
  }
}

}  // namespace

RowBlockPool* startRowBlockPool(const ProfileSet& set, PairMethod method, unsigned threads,
                                const RowBlockSink& sink, const KernelSet* kernels) {
  auto* p = new RowBlockPool;
  p->set = set;
  p->method = method;
  p->kernels = kernels != nullptr ? kernels : &bestKernels();
  p->sink = sink;
  p->itemPairs = kItemBatches * p->kernels->lanes;
  p->byLength.resize(set.count);
  for (uint32_t e = 0; e < set.count; ++e) p->byLength[e] = e;
  std::stable_sort(p->byLength.begin(), p->byLength.end(),
                   [&](uint32_t x, uint32_t y) { return set.lengths[x] < set.lengths[y]; });
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned t = 0; t < threads; ++t) p->threads.emplace_back(work, std::ref(*p));
  return p;
}

void addRowBlock(RowBlockPool* p, const RowBlock& block) {
  auto b = std::make_unique<OpenBlock>();
  b->block = block;
  b->nextRow = block.begin;
  b->rowsLeft = block.end - block.begin;
  if (b->rowsLeft == 0) {
    p->sink.blockDone(block);
    return;
  }
  std::lock_guard<std::mutex> held(p->lock);
  p->blocks.push_back(std::move(b));
  p->workCv.notify_all();
}

void finishRowBlockPool(RowBlockPool* p) {
  {
    std::unique_lock<std::mutex> held(p->lock);
    p->idleCv.wait(held, [&] { return p->blocks.empty(); });
    p->closing = true;
    p->workCv.notify_all();
  }
  for (std::thread& t : p->threads) t.join();
  delete p;
}
