/*
 * Turns one structure file into a database entry: reads the chain, checks its length, then
 * computes whichever profiles the recipe asks for. Each early return leaves ok false and gives a
 * reason.
 */
#include "entry_builder.h"

#include <sstream>

#include "chain_file.h"
#include "divide_by_avg.h"
#include "laplace_seq.h"
#include "profile.h"

BuiltEntry buildEntry(const std::string& path, const EntryRecipe& recipe) {
  BuiltEntry entry;
  std::ostringstream messages;
  CAlphaChain chain;
  std::string error;
  const bool read = readChainFile(path, messages, chain, error);
  // Copied before the result is checked, so the reader's messages survive a failed read.
  entry.messages = messages.str();
  if (!read) {
    entry.reason = error;
    return entry;
  }
  const size_t n = chain.points.size();
  if (n < 2) {
    entry.reason = n == 0 ? "no C-alpha atoms" : "only one residue";
    return entry;
  }
  // Checked before the narrowing to 32 bits and before the profile buffers are sized from n.
  if (n > kMaxEntryLength) {
    entry.reason = std::to_string(n) + " residues, more than " + std::to_string(kMaxEntryLength);
    return entry;
  }
  const uint32_t length = static_cast<uint32_t>(n);
  if (recipe.profileMethod) {
    const ProfileMethod& method = *recipe.profileMethod;
    entry.profile.resize(n * method.dim);
    computeProfile(chain.points.data(), length, method.dim, method.widths, entry.profile.data());
  }
  if (recipe.searchProfile) {
    std::vector<float> coordinates;
    coordinates.reserve(3 * n);
    for (const _point& p : chain.points) coordinates.insert(coordinates.end(), {p.x, p.y, p.z});
    entry.searchProfile.resize(2 * n);
    if (!laplaceSeq(coordinates.data(), length, entry.searchProfile.data())) {
      entry.reason = "out of memory";
      return entry;
    }
    divideByAvg(2, entry.searchProfile.data(), 0, length);
  }
  entry.residues = length;
  // Set last, so an entry whose search profile failed is not ok even if its first profile is
  // already filled.
  entry.ok = true;
  return entry;
}
