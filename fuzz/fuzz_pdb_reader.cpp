// Fuzzes the C-alpha chain reader and the profile computed from what it reads.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "pdb_reader.h"
#include "profile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::ostringstream msgs;
  CAlphaChain chain = readCAlphaChain(in, msgs);
  if (chain.points.size() != chain.residues.size()) __builtin_trap();
  // Keep the quadratic profile cheap enough for the fuzzer's pace.
  if (chain.points.size() <= 200) {
    const float widths[2] = {5.0f, 14.5f};
    std::vector<float> values(chain.points.size() * 2);
    computeProfile(chain.points.data(), static_cast<uint32_t>(chain.points.size()), 2, widths, values.data());
  }
  return 0;
}
