// The chains of one side of a search (queries or targets): names, lengths,
// the profiles of the first-stage methods, and either the chains themselves
// or where to read them again when a pair is refined.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "chain_request.h"
#include "first_stage.h"
#include "methods.h"
#include "structure_chain.h"

struct SearchEntry {
  std::string name;      // as named: PATH or PATH:CHAIN (a database: the names file's path)
  std::string chain;     // chain identifier
  uint32_t length = 0;   // residues
  std::string file;      // where the chain is read again ("" : it cannot be)
  ChainRequest request;  // ... and which chain of that file
  // Its secondary-structure composition, when the chain was read (not for
  // entries of a profile database).
  bool hasComposition = false;
  SecondaryComposition composition;
};

// The composition of a chain's points, as the first stage counts it.
SecondaryComposition compositionOf(const std::vector<_point>& points);

// Blocks of profile values, released with the set.
class ProfileStore {
 public:
  ProfileStore() = default;
  ProfileStore(const ProfileStore&) = delete;
  ProfileStore& operator=(const ProfileStore&) = delete;
  ProfileStore(ProfileStore&& other) noexcept;
  ProfileStore& operator=(ProfileStore&& other) noexcept;
  ~ProfileStore();

  // Room for count floats, valid as long as the store.
  float* allocate(size_t count);
  // Takes over a block from malloc.
  void adopt(void* block);
  size_t bytes() const { return bytes_; }

 private:
  void release();
  std::vector<void*> blocks_;
  float* free_ = nullptr;  // the unused end of the last chunk
  size_t freeCount_ = 0;
  size_t bytes_ = 0;
};

struct SearchSet {
  std::vector<const ProfileMethod*> methods;   // the first method ranks; a second one may join it
  std::vector<SearchEntry> entries;
  // profiles[m][k]: entry k's profile of methods[m], length x dim floats, as
  // the method scores it (divided by its means for the local methods).
  std::vector<std::vector<const float*>> profiles;
  // The entries' chains, or empty: each chain is read again when needed.
  std::vector<StructureChain> chains;
  ProfileStore store;

  uint32_t size() const { return static_cast<uint32_t>(entries.size()); }
  bool holdsChains() const { return !chains.empty(); }
};

// Chains of this many residues at least can be refined.
constexpr uint32_t kMinSearchLength = 3;

// A set of chains given in memory (each with at least kMinSearchLength
// residues): their profiles for every method, computed on threads workers
// (0: every core). names[k] names chains[k].
SearchSet makeSearchSet(std::vector<StructureChain> chains, const std::vector<std::string>& names,
                        const std::vector<const ProfileMethod*>& methods, unsigned threads = 0);

// Entry k's chain: the one the set holds, or read again from its file. False
// with a one-line reason when the file cannot be read, lacks the chain or
// no longer has the recorded length.
bool fetchChain(const SearchSet& set, uint32_t k, StructureChain* chain, std::string* reason);

// The method's profile of points as the first stage scores it, into out.
void searchProfile(const ProfileMethod& method, const std::vector<_point>& points, float* out);

// The processors this process may run on (at least 1).
unsigned usableCores();
