// Fuzzes the names file and matrix readers and what is built from them: the
// input is a names file, a NUL byte and a matrix.
#include <cstdint>
#include <sstream>
#include <string>

#include "all_pairs_scan.h"
#include "clusters.h"
#include "names_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t split = input.find('\0');
  std::istringstream namesText(input.substr(0, split));
  NamesFile names;
  std::string error;
  if (!readNames(namesText, &names, &error)) return 0;
  std::istringstream matrix(split == std::string::npos ? "" : input.substr(split + 1));
  std::ostringstream out;
  AllPairsOptions options;
  options.local = size % 2 == 0;
  options.pairsOut = &out;
  options.format = size % 3 == 0 ? TableFormat::json : TableFormat::tsv;
  options.selection.top = static_cast<uint32_t>(size % 4);
  options.collectClusterPairs = true;
  options.clusterMin = 0.1f;
  options.collectLevels = true;
  AllPairsScan scan;
  if (!scanAllPairs(matrix, names, options, &scan, &error)) return 0;
  const std::vector<Cluster> clusters = greedySetCover(scan.entries, scan.clusterPairs);
  size_t total = 0;
  for (const Cluster& c : clusters) total += 1 + c.members.size();
  if (total != scan.entries) __builtin_trap();
  return 0;
}
