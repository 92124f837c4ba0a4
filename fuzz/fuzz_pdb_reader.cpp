// Fuzzes the PDB reader (the first, every and a named chain) and the profile
// computed from what it reads.
#include <cstdint>
#include <string>
#include <vector>

#include "pdb_text.h"
#include "profile.h"

namespace {

void checkChains(const ChainsFound& found) {
  for (const StructureChain& chain : found.chains) {
    const size_t n = chain.points.size();
    if (n == 0 || chain.residues.size() != n || chain.ids.size() != n) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  ChainRequest requests[3];
  requests[1].kind = ChainRequest::All;
  requests[2].kind = ChainRequest::Named;
  requests[2].name = "B";
  for (const ChainRequest& request : requests) {
    ChainsFound found;
    std::string reason;
    if (readPdbText(text, request, found, reason)) checkChains(found);
    if (request.kind != ChainRequest::All && found.chains.size() > 1) __builtin_trap();
    // Keep the quadratic profile cheap enough for the fuzzer's pace.
    if (request.kind == ChainRequest::First && !found.chains.empty() && found.chains[0].points.size() <= 200) {
      const std::vector<_point>& points = found.chains[0].points;
      const float widths[2] = {5.0f, 14.5f};
      std::vector<float> values(points.size() * 2);
      computeProfile(points.data(), static_cast<uint32_t>(points.size()), 2, widths, values.data());
    }
  }
  return 0;
}
