#include "all_pairs_fast.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "simd_dispatch.h"

namespace {

// Batches of lanes per work item: large enough to keep the lock quiet, small
// enough to balance the last rows.
constexpr uint32_t kItemBatches = 4;
// Memory allowed for the rows in flight.
constexpr size_t kWindowBytes = size_t{64} << 20;

struct RowSlot {
  uint32_t row = 0;
  std::vector<uint32_t> partners;  // entries j > row, shortest first
  std::vector<float> scores;       // by j - row - 1
  std::string text;
  uint32_t itemsLeft = 0;
  bool ready = false;  // text complete, not yet printed
};

struct Schedule {
  ProfileSet set;
  const RowOutput* output;
  PairMethod method;
  const KernelSet* kernels;
  uint32_t itemPairs;
  std::vector<uint32_t> byLength;  // every entry, shortest first
  std::vector<RowSlot> slots;      // row r lives in slots[r % slots.size()]

  std::mutex lock;
  std::condition_variable workCv;   // a slot was freed
  std::condition_variable readyCv;  // a row became ready
  uint32_t printed = 0;             // rows handed to the sink
  uint32_t opened = 0;              // rows whose items were issued or are being issued
  uint32_t nextPos = 0;             // next partner to issue in row opened - 1
  bool stopped = false;             // the writer gave up: issue nothing more
};

RowSlot& slotOf(Schedule& s, uint32_t row) { return s.slots[row % s.slots.size()]; }

void finishRowText(const Schedule& s, RowSlot& slot) {
  slot.text.clear();
  s.output->format(slot.scores.data(), static_cast<uint32_t>(slot.scores.size()), slot.text);
}

// Called with the lock held. Prepares the next row; a row without pairs is
// ready at once.
void openRow(Schedule& s) {
  const uint32_t row = s.opened++;
  RowSlot& slot = slotOf(s, row);
  slot.row = row;
  slot.partners.clear();
  for (uint32_t e : s.byLength)
    if (e > row) slot.partners.push_back(e);
  slot.scores.assign(slot.partners.size(), 0.0f);
  const uint32_t pairs = static_cast<uint32_t>(slot.partners.size());
  slot.itemsLeft = (pairs + s.itemPairs - 1) / s.itemPairs;
  s.nextPos = 0;
  if (slot.itemsLeft == 0) {
    finishRowText(s, slot);
    slot.ready = true;
    s.readyCv.notify_all();
  }
}

// Called with the lock held: the next item, waiting for a free slot when the
// window is full. False when every row has been issued.
bool claim(Schedule& s, std::unique_lock<std::mutex>& held, uint32_t& row, uint32_t& begin, uint32_t& end) {
  for (;;) {
    if (s.stopped) return false;
    if (s.opened > 0) {
      RowSlot& slot = slotOf(s, s.opened - 1);
      const uint32_t pairs = static_cast<uint32_t>(slot.partners.size());
      if (s.nextPos < pairs) {
        row = s.opened - 1;
        begin = s.nextPos;
        end = std::min(pairs, begin + s.itemPairs);
        s.nextPos = end;
        return true;
      }
    }
    if (s.opened == s.set.count) return false;
    if (s.opened >= s.printed + s.slots.size()) {
      s.workCv.wait(held);
      continue;
    }
    openRow(s);
  }
}

void worker(Schedule& s) {
  LaneScratch scratch;
  std::vector<float> scores(s.itemPairs);
  std::unique_lock<std::mutex> held(s.lock);
  uint32_t row, begin, end;
  while (claim(s, held, row, begin, end)) {
    RowSlot& slot = slotOf(s, row);
    held.unlock();
    scoreAgainst(*s.kernels, s.set, s.method, row, slot.partners.data() + begin, end - begin, scores.data(),
                 scratch);
    for (uint32_t t = begin; t < end; ++t) slot.scores[slot.partners[t] - row - 1] = scores[t - begin];
    held.lock();
    if (--slot.itemsLeft == 0) {
      held.unlock();
      finishRowText(s, slot);
      held.lock();
      slot.ready = true;
      s.readyCv.notify_all();
    }
  }
}

unsigned windowFor(uint32_t count, unsigned threads) {
  const size_t slotBytes = static_cast<size_t>(count) * (2 * sizeof(uint32_t) + 2 * sizeof(float) + 16) + 1;
  const size_t byMemory = std::max<size_t>(2, kWindowBytes / slotBytes);
  return static_cast<unsigned>(std::min<size_t>(byMemory, 4 * static_cast<size_t>(threads) + 2));
}

}  // namespace

bool scoreAllPairsFast(const ProfileSet& set, PairMethod method, const RowOutput& output,
                       const AllPairsOptions& options) {
  if (set.dim != 1 && set.dim != 2) return false;
  if (set.count == 0) return true;
  unsigned threads = options.threads != 0 ? options.threads : std::thread::hardware_concurrency();
  if (threads == 0) threads = 1;

  Schedule s;
  s.set = set;
  s.output = &output;
  s.method = method;
  s.kernels = options.kernels != nullptr ? options.kernels : &bestKernels();
  s.itemPairs = kItemBatches * s.kernels->lanes;
  s.byLength.resize(set.count);
  for (uint32_t e = 0; e < set.count; ++e) s.byLength[e] = e;
  std::stable_sort(s.byLength.begin(), s.byLength.end(),
                   [&](uint32_t x, uint32_t y) { return set.lengths[x] < set.lengths[y]; });
  s.slots.resize(options.windowRows != 0 ? options.windowRows : windowFor(set.count, threads));

  std::vector<std::thread> pool;
  pool.reserve(threads);
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker, std::ref(s));

  bool written = true;
  for (uint32_t row = 0; row < set.count && written; ++row) {
    RowSlot& slot = slotOf(s, row);
    {
      std::unique_lock<std::mutex> held(s.lock);
      s.readyCv.wait(held, [&] { return slot.ready && slot.row == row; });
    }
    written = output.write(slot.text);
    std::lock_guard<std::mutex> held(s.lock);
    slot.ready = false;
    s.printed = row + 1;
    s.stopped = !written;
    s.workCv.notify_all();
  }
  for (std::thread& t : pool) t.join();
  return written;
}
