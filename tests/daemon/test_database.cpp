/*
 * Prepares the data the daemon tests run on and the answers they expect. sharedChains reads the
 * example PDB files into coordinates and normalised profiles; serviceDirectory writes those
 * profiles as a search database and puts the kernel source beside it. expectedRanking scores the
 * same profiles on the host, so its indices and those parseResponse takes from an answer both mean
 * positions in the chain vector.
 */
#include "test_database.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "db_format.h"
#include "divide_by_avg.h"
#include "laplace_seq.h"
#include "chain_of_file.h"
#include "score_only.h"

namespace {

// Gives two values per residue, normalised in place. Database chains and queries both pass through
// here, so their scores are comparable.
std::vector<float> normalisedProfile(const std::vector<float>& xyz) {
  const uint32_t n = static_cast<uint32_t>(xyz.size() / 3);
  std::vector<float> profile(2 * static_cast<size_t>(n));
  laplaceSeq(xyz.data(), n, profile.data());
  divideByAvg(2, profile.data(), 0, n);
  return profile;
}

}  // namespace

const std::vector<TestChain>& sharedChains() {
  // Built on the first call and kept until the process ends, so references into it stay valid.
  static const std::vector<TestChain> chains = [] {
    std::vector<TestChain> loaded;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(QEL_EXAMPLES_DIR))
      if (entry.path().extension() == ".pdb") files.push_back(entry.path());
    // Directory iteration has no defined order; sorting fixes each chain's index, which tests
    // refer to by number.
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
      const StructureChain chain = chainOfFile(file);
      TestChain test{file.filename().string(), {}, {}};
      for (const _point& p : chain.points) test.xyz.insert(test.xyz.end(), {p.x, p.y, p.z});
      test.profile = normalisedProfile(test.xyz);
      loaded.push_back(test);
    }
    return loaded;
  }();
  return chains;
}

void writeSearchDatabase(const std::filesystem::path& dir, const std::vector<TestChain>& chains) {
  std::vector<std::vector<float>> profiles;
  for (const TestChain& c : chains) profiles.push_back(c.profile);
  std::ofstream(dir / "qel-sw.db", std::ios::binary) << encodeSearchDb(profiles);
}

std::filesystem::path serviceDirectory(const std::vector<TestChain>& chains) {
  // mkdtemp overwrites the X characters, so the pattern has to be a writable array.
  char pattern[] = "/tmp/qel-daemon-run-XXXXXX";
  const std::filesystem::path dir = mkdtemp(pattern);
  writeSearchDatabase(dir, chains);
  std::filesystem::copy_file(std::filesystem::path(QEL_SOURCE_DIR) / "engine" / "QEL.cl", dir / "QEL.cl");
  return dir;
}

std::vector<RankedEntry> expectedRanking(const std::vector<TestChain>& database, const std::vector<float>& queryXyz,
                                         uint32_t resultCount, int kernelParam) {
  const std::vector<float> query = normalisedProfile(queryXyz);
  const uint32_t queryLength = static_cast<uint32_t>(query.size() / 2);
  std::vector<RankedEntry> ranked;
  for (uint32_t k = 0; k < database.size(); ++k) {
    const std::vector<float>& target = database[k].profile;
    const uint32_t targetLength = static_cast<uint32_t>(target.size() / 2);
    float score = sw(2, target.data(), query.data(), 0, targetLength, 0, static_cast<int32_t>(queryLength), 0.41f,
                     -0.5f);
    // For lengths 101 and 26 the divisor is sqrt(100 * 25) = 50.
    if (kernelParam == 1)
      score = score / std::sqrt(static_cast<float>(queryLength - 1) * static_cast<float>(targetLength - 1));
    ranked.push_back({k, score});
  }
  // Stable sorting leaves equal scores in database order, so ties have one defined result.
  std::stable_sort(ranked.begin(), ranked.end(), [](const RankedEntry& a, const RankedEntry& b) {
    return a.score > b.score;
  });
  // Never pads: asking for more than the database holds returns one entry per chain.
  ranked.resize(std::min<size_t>(ranked.size(), resultCount));
  return ranked;
}

// Each entry is a 4-byte index followed by a 4-byte score in host byte order. A trailing part of
// an entry is ignored, so 20 bytes give two entries.
std::vector<RankedEntry> parseResponse(const std::string& bytes) {
  std::vector<RankedEntry> entries(bytes.size() / 8);
  for (size_t k = 0; k < entries.size(); ++k) {
    std::memcpy(&entries[k].index, bytes.data() + 8 * k, 4);
    std::memcpy(&entries[k].score, bytes.data() + 8 * k + 4, 4);
  }
  return entries;
}
