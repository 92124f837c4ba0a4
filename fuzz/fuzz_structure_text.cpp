// Fuzzes reading a structure file from memory: gzip unpacking, the choice of
// PDB or mmCIF, both readers and the chain requests.
#include <cstdint>
#include <string>

#include "structure_file.h"

namespace {

void check(const StructureRead& read) {
  if ((read.error == StructureError::None) == !read.reason.empty()) __builtin_trap();
  if (read.error != StructureError::None && !read.chains.empty()) __builtin_trap();
  if (read.error == StructureError::CannotOpen) __builtin_trap();
  for (const StructureChain& chain : read.chains) {
    const size_t n = chain.points.size();
    if (n == 0 || chain.residues.size() != n || chain.ids.size() != n) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  ChainRequest all;
  all.kind = ChainRequest::All;
  const StructureRead every = readStructureText(bytes, "fuzz", all);
  check(every);
  const StructureRead first = readStructureText(bytes, "fuzz");
  check(first);
  if (first.chains.size() > 1) __builtin_trap();
  // Reading stops after the first chain, so only text that reads whole says
  // what the first chain is: the first of all.
  if (every.error != StructureError::None) return 0;
  if (first.error != StructureError::None || first.chains.empty() != every.chains.empty()) __builtin_trap();
  if (!first.chains.empty() && first.chains[0].points.size() != every.chains[0].points.size()) __builtin_trap();
  if (!every.chains.empty()) {
    ChainRequest named;
    named.kind = ChainRequest::Named;
    named.name = every.chains.back().chain;
    const StructureRead read = readStructureText(bytes, "fuzz", named);
    check(read);
    if (read.chains.empty()) __builtin_trap();
  }
  return 0;
}
