/*
 * Reads one input structure and turns it into finished entries with the profiles the recipe asks
 * for. buildEntries follows one of two routes: a single chain, or every usable chain of a
 * whole-file input. Both check the length with unusable before buildEntry computes anything. A
 * failure leaves ok false, puts the cause in reason and returns no entries.
 */
#include "entry_builder.h"

#include "divide_by_avg.h"
#include "laplace_seq.h"
#include "profile.h"
#include "structure_argument.h"
#include "structure_file.h"

namespace {

// Why a chain of n residues makes no entry; empty when it makes one.
std::string unusable(size_t n) {
  if (n == 0) return "no C-alpha atoms";
  if (n < 2) return "only one residue";
  // The limit itself is allowed: 100000 residues pass, 100001 do not.
  if (n > kMaxEntryLength) return std::to_string(n) + " residues, more than " + std::to_string(kMaxEntryLength);
  return std::string();
}

// Expects a chain that unusable has accepted, which also makes the cast to 32 bits lossless. The
// only failure is that of laplaceSeq, which the callers report as out of memory.
bool buildEntry(const StructureChain& chain, const EntryRecipe& recipe, BuiltEntry& entry) {
  const size_t n = chain.points.size();
  const uint32_t length = static_cast<uint32_t>(n);
  entry.chain = chain.chain;
  if (recipe.profileMethod) {
    const ProfileMethod& method = *recipe.profileMethod;
    entry.profile.resize(n * method.dim);
    computeProfile(chain.points.data(), length, method.dim, method.widths, entry.profile.data());
  }
  if (recipe.searchProfile) {
    // laplaceSeq takes the points as one flat run of x, y, z, so n residues need 3n floats going
    // in and 2n coming out.
    std::vector<float> coordinates;
    coordinates.reserve(3 * n);
    for (const _point& p : chain.points) coordinates.insert(coordinates.end(), {p.x, p.y, p.z});
    entry.searchProfile.resize(2 * n);
    if (!laplaceSeq(coordinates.data(), length, entry.searchProfile.data())) return false;
    divideByAvg(2, entry.searchProfile.data(), 0, length);
  }
  entry.residues = length;
  if (recipe.keepChains) entry.structure = chain;
  return true;
}

}  // namespace

BuiltInput buildEntries(const InputFile& input, const EntryRecipe& recipe) {
  BuiltInput built;
  // An input that names its chain keeps to that chain even when the recipe asks for all of them.
  const bool each = recipe.allChains && input.request.kind == ChainRequest::First;
  ChainRequest request = input.request;
  if (each) request.kind = ChainRequest::All;
  StructureRead read = readStructureFile(input.path, request);
  built.messages = std::move(read.messages);
  // Set before the error return, so a caller can tell a text file without a structure from other
  // failures.
  built.notStructure = read.text && !read.structure;
  if (read.error != StructureError::None) {
    built.reason = read.reason;
    return built;
  }
  if (!each) {
    // A read without chains counts as 0 residues, which unusable rejects, so front() below is
    // never called on an empty list.
    const size_t n = read.chains.empty() ? 0 : read.chains.front().points.size();
    built.reason = unusable(n);
    if (!built.reason.empty()) return built;
    BuiltEntry entry;
    entry.name = input.name;
    if (!buildEntry(read.chains.front(), recipe, entry)) {
      built.reason = "out of memory";
      return built;
    }
    built.entries.push_back(std::move(entry));
    built.ok = true;
    return built;
  }
  for (const StructureChain& chain : read.chains) {
    const size_t n = chain.points.size();
    // Such short chains are skipped without a message, which leaves excess length as the only
    // reason reported below.
    if (n < 2) continue;
    const std::string why = unusable(n);
    if (!why.empty()) {
      built.messages += "chain " + shownChain(chain.chain) + " left out: " + why + "\n";
      continue;
    }
    BuiltEntry entry;
    entry.name = structureArgument(input.path, chain.chain);
    if (!buildEntry(chain, recipe, entry)) {
      built.reason = "out of memory";
      // Drops the chains already built, so a failed input contributes no part of itself.
      built.entries.clear();
      return built;
    }
    built.entries.push_back(std::move(entry));
  }
  if (built.entries.empty()) {
    built.reason = read.chains.empty() ? "no C-alpha atoms" : "no chain of two or more residues";
    return built;
  }
  built.ok = true;
  return built;
}
