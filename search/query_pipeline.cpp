#include "query_pipeline.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct Slot {
  uint32_t q = 0;
  uint32_t phase = 0;
  uint32_t items = 0;  // of the current phase
  uint32_t next = 0;   // next item to hand out
  uint32_t left = 0;   // items not yet finished
  bool open = false;
  bool ready = false;
};

struct Pipeline {
  const PipelineStage* stage;
  uint32_t count;
  std::vector<Slot> slots;  // query q in slots[q % size]
  std::mutex lock;
  std::condition_variable work;   // items to hand out, or stop
  std::condition_variable ready;  // a query became complete
  uint32_t opened = 0;   // queries opened so far
  uint32_t written = 0;  // queries handed over so far
  bool stop = false;

  Slot& slotOf(uint32_t q) { return slots[q % slots.size()]; }

  // With the lock held: moves q through phases without items until one has
  // items or q is complete. phaseDone runs without the lock.
  void settle(Slot& slot, std::unique_lock<std::mutex>& held) {
    while (slot.items == 0 && !slot.ready) {
      const uint32_t q = slot.q, phase = slot.phase;
      held.unlock();
      const int64_t next = stage->phaseDone(q, phase);
      held.lock();
      if (next < 0) {
        slot.ready = true;
        ready.notify_all();
        return;
      }
      slot.phase = phase + 1;
      slot.items = slot.left = static_cast<uint32_t>(next);
      slot.next = 0;
    }
    work.notify_all();
  }

  void worker(unsigned number) {
    std::unique_lock<std::mutex> held(lock);
    for (;;) {
      if (stop) return;
      Slot* found = nullptr;
      for (uint32_t q = written; q < opened && !found; ++q) {
        Slot& slot = slotOf(q);
        if (slot.open && !slot.ready && slot.next < slot.items) found = &slot;
      }
      if (!found) {
        work.wait(held);
        continue;
      }
      Slot& slot = *found;
      const uint32_t q = slot.q, phase = slot.phase, item = slot.next++;
      held.unlock();
      stage->item(q, phase, item, number);
      held.lock();
      if (--slot.left == 0) {
        slot.items = 0;
        settle(slot, held);
      }
    }
  }
};

}  // namespace

bool runQueryPipeline(uint32_t count, unsigned threads, unsigned window, const PipelineStage& stage) {
  Pipeline p;
  p.stage = &stage;
  p.count = count;
  p.slots.resize(std::max(1u, window));
  threads = std::max(1u, threads);
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < threads; ++t) pool.emplace_back([&p, t] { p.worker(t); });

  bool ok = true;
  for (uint32_t q = 0; q < count && ok; ++q) {
    // Keep the window full.
    while (p.opened < count && p.opened < q + p.slots.size()) {
      const uint32_t next = p.opened;
      const uint32_t items = stage.open(next);
      std::unique_lock<std::mutex> held(p.lock);
      Slot& slot = p.slotOf(next);
      slot = Slot();
      slot.q = next;
      slot.items = slot.left = items;
      slot.open = true;
      ++p.opened;
      p.settle(slot, held);
    }
    {
      std::unique_lock<std::mutex> held(p.lock);
      Slot& slot = p.slotOf(q);
      p.ready.wait(held, [&] { return slot.ready; });
    }
    ok = stage.complete(q);
    std::lock_guard<std::mutex> held(p.lock);
    p.slotOf(q).open = false;
    p.written = q + 1;
  }
  {
    std::lock_guard<std::mutex> held(p.lock);
    p.stop = true;
  }
  p.work.notify_all();
  for (std::thread& t : pool) t.join();
  return ok;
}
