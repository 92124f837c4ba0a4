/*
 * Builds the in-memory side of a search and hands out its chains later. makeSearchSet takes one
 * profile buffer per chain and method from the set's ProfileStore, then lets workers fill the
 * buffers through searchProfile and compute the compositions. The store carves profiles out of
 * malloc blocks and frees them all together, so the pointers in profiles last only as long as the
 * set's store. When a pair needs its chain, fetchChain copies it from the set or reads its file
 * again.
 */
#include "search_set.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <thread>

#include "aligned_pairs.h"
#include "divide_by_avg.h"
#include "profile.h"
#include "secondary_structure.h"
#include "structure_file.h"
#include "two_stage.h"

namespace {

// Profile values are handed out from chunks of this many floats (16 MB).
constexpr size_t kChunkFloats = size_t{4} << 20;

}  // namespace

// The members' default initializers run first, so the assignment's release() finds no blocks to
// free.
ProfileStore::ProfileStore(ProfileStore&& other) noexcept { *this = std::move(other); }

ProfileStore& ProfileStore::operator=(ProfileStore&& other) noexcept {
  if (this == &other) return *this;
  release();
  blocks_ = std::move(other.blocks_);
  free_ = other.free_;
  freeCount_ = other.freeCount_;
  bytes_ = other.bytes_;
  // Blocks change owner without moving in memory, so profile pointers stay valid after a move. The
  // source must end up empty, or its destructor would free the same blocks.
  other.blocks_.clear();
  other.free_ = nullptr;
  other.freeCount_ = 0;
  other.bytes_ = 0;
  return *this;
}

ProfileStore::~ProfileStore() { release(); }

void ProfileStore::release() {
  for (void* block : blocks_) std::free(block);
  blocks_.clear();
  free_ = nullptr;
  freeCount_ = 0;
  bytes_ = 0;
}

float* ProfileStore::allocate(size_t count) {
  // The unused end of the previous chunk is given up here, though its block stays in blocks_ until
  // release(). With 1,000 floats left, a request for 1,500 starts a new chunk of 4,194,304 floats.
  if (count > freeCount_) {
    // A profile larger than a chunk gets a block of its own.
    const size_t floats = std::max(count, kChunkFloats);
    void* block = std::malloc(floats * sizeof(float));
    if (!block) throw std::bad_alloc();
    blocks_.push_back(block);
    bytes_ += floats * sizeof(float);
    free_ = static_cast<float*>(block);
    freeCount_ = floats;
  }
  float* out = free_;
  free_ += count;
  freeCount_ -= count;
  return out;
}

void ProfileStore::adopt(void* block) { blocks_.push_back(block); }

SecondaryComposition compositionOf(const std::vector<_point>& points) {
  return secondaryComposition(
      assignSecondaryStructure(chainCoords(points.data(), static_cast<uint32_t>(points.size()))));
}

// Writes points.size() x method.dim floats, so out must have that much room; with no points it is
// left untouched.
void searchProfile(const ProfileMethod& method, const std::vector<_point>& points, float* out) {
  const uint32_t n = static_cast<uint32_t>(points.size());
  if (n == 0) return;
  computeProfile(points.data(), n, method.dim, method.widths, out);
  if (method.local) divideByAvg(method.dim, out, 0, n);
}

SearchSet makeSearchSet(std::vector<StructureChain> chains, const std::vector<std::string>& names,
                        const std::vector<const ProfileMethod*>& methods, unsigned threads) {
  SearchSet set;
  set.methods = methods;
  const uint32_t n = static_cast<uint32_t>(chains.size());
  set.entries.resize(n);
  set.profiles.assign(methods.size(), std::vector<const float*>(n, nullptr));
  // The same buffers as set.profiles, but writable: the set itself exposes them as const.
  std::vector<std::vector<float*>> slots(methods.size(), std::vector<float*>(n, nullptr));
  for (uint32_t k = 0; k < n; ++k) {
    SearchEntry& e = set.entries[k];
    e.name = k < names.size() ? names[k] : std::string();
    e.chain = chains[k].chain;
    e.length = static_cast<uint32_t>(chains[k].points.size());
    for (size_t m = 0; m < methods.size(); ++m) {
      // Allocation stays in this serial loop because the store has no lock. Workers then write
      // only to the buffers and composition of their own k.
      slots[m][k] = set.store.allocate(static_cast<size_t>(e.length) * methods[m]->dim);
      set.profiles[m][k] = slots[m][k];
    }
  }
  std::vector<SecondaryComposition> compositions(n);
  struct Context {
    const std::vector<StructureChain>* chains;
    const std::vector<const ProfileMethod*>* methods;
    std::vector<std::vector<float*>>* slots;
    std::vector<SecondaryComposition>* compositions;
  } context{&chains, &methods, &slots, &compositions};
  parallelFor(
      n, threads ? threads : usableCores(),
      [](void* c, uint32_t k) {
        const Context& x = *static_cast<Context*>(c);
        for (size_t m = 0; m < x.methods->size(); ++m)
          searchProfile(*(*x.methods)[m], (*x.chains)[k].points, (*x.slots)[m][k]);
        (*x.compositions)[k] = compositionOf((*x.chains)[k].points);
      },
      &context);
  for (uint32_t k = 0; k < n; ++k) {
    set.entries[k].hasComposition = true;
    set.entries[k].composition = compositions[k];
  }
  // Moved last, since the workers read the chains through context.
  set.chains = std::move(chains);
  return set;
}

// On success only *chain is written, on failure only *reason.
bool fetchChain(const SearchSet& set, uint32_t k, StructureChain* chain, std::string* reason) {
  if (set.holdsChains()) {
    *chain = set.chains[k];
    return true;
  }
  const SearchEntry& e = set.entries[k];
  if (e.file.empty()) {
    *reason = e.name + ": no file to read the chain from";
    return false;
  }
  StructureRead read = readStructureFile(e.file, e.request);
  if (read.error != StructureError::None) {
    *reason = e.file + ": " + read.reason;
    return false;
  }
  if (read.chains.empty()) {
    *reason = e.file + ": no C-alpha atoms";
    return false;
  }
  // The set's profiles hold length x dim floats for the recorded length, so a chain of another
  // length would no longer match them.
  if (read.chains.front().points.size() != e.length) {
    *reason = e.file + ": " + std::to_string(read.chains.front().points.size()) + " residues where " +
              std::to_string(e.length) + " were read before (the file changed?)";
    return false;
  }
  *chain = std::move(read.chains.front());
  return true;
}

unsigned usableCores() {
  cpu_set_t cpus;
  // The affinity mask respects limits such as taskset, which a plain processor count may not. If
  // the call fails, the hardware count is used, raised to 1 because the library may report 0 when
  // it is unknown.
  if (sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) > 0)
    return static_cast<unsigned>(CPU_COUNT(&cpus));
  return std::max(1u, std::thread::hardware_concurrency());
}
