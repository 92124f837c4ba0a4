// Benchmark databases of generated decoys, with the entries of a real
// database mixed in at random places:
//   make_decoy_db OUT COUNT MIX_DB [SEED]   OUT, OUT.names: COUNT decoys and MIX_DB's entries
//   make_decoy_db --pdb DIR COUNT [SEED]    COUNT decoys as C-alpha PDB files in DIR
// Decoy lengths are drawn from the lengths of MIX_DB's entries (the --pdb
// form draws them from 34 to 400). Profiles are made on every core as
// qelMkDB makes them (laplaceSeq, then divideByAvg); the output is the same
// for the same arguments. Memory: a few blocks of entries at a time.
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "db_format.h"
#include "db_identity.h"
#include "decoy_chains.h"
#include "divide_by_avg.h"
#include "laplace_seq.h"
#include "names_format.h"

namespace {

// Entries computed and held in memory at once; the value does not affect the output.
constexpr uint32_t kBlock = 4096;

// The plan for one output entry. A decoy is made from seed and length; a mixed-in entry is copied
// using mixEntry, its index in the source database.
struct Source {
  bool decoy = true;
  uint64_t seed = 0;
  uint32_t length = 0;
  uint32_t mixEntry = 0;
};

// The file holds the residue count and the entry count, then a start and a length per entry, then
// two floats per residue. Starts count residues, not floats. A file shorter than its counts demand
// gives false.
bool readDb(const std::string& path, std::vector<uint32_t>* records, std::vector<float>* values) {
  std::ifstream in(path, std::ios::binary);
  uint32_t counts[2];
  if (!in.read(reinterpret_cast<char*>(counts), 8)) return false;
  records->resize(2 * size_t(counts[1]));
  values->resize(2 * size_t(counts[0]));
  return bool(in.read(reinterpret_cast<char*>(records->data()), 8 * std::streamsize(counts[1]))) &&
         bool(in.read(reinterpret_cast<char*>(values->data()), 8 * std::streamsize(counts[0])));
}

std::vector<std::string> readLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<float> decoyProfile(uint64_t seed, uint32_t length) {
  const std::vector<_point> chain = decoyChain(seed, length);
  std::vector<float> profile(2 * size_t(length));
  // The cast needs _point to be exactly three floats, x, y and z, without padding.
  laplaceSeq(reinterpret_cast<const float*>(chain.data()), length, profile.data());
  divideByAvg(2, profile.data(), 0, length);
  return profile;
}

int writePdbs(const std::string& dir, uint32_t count, uint64_t seed) {
  std::mt19937_64 random(seed);
  for (uint32_t k = 0; k < count; ++k) {
    const uint32_t length = 34 + uint32_t(random() % 367);
    // Base seeds get separate ranges of 1000003 decoy seeds: seed 1 starts at 1000003 and seed 2
    // at 2000006, so their decoys differ as long as count stays within that range.
    const uint64_t decoySeed = seed * 1000003 + k;
    const std::vector<_point> chain = decoyChain(decoySeed, length);
    const std::string path = dir + "/decoy-" + std::to_string(decoySeed) + ".pdb";
    FILE* out = std::fopen(path.c_str(), "w");
    if (out == nullptr) {
      std::perror(path.c_str());
      return 2;
    }
    // PDB columns have fixed widths, so the field sizes in the format must stay as they are.
    for (uint32_t r = 0; r < length; ++r)
      std::fprintf(out, "ATOM  %5u  CA  ALA A%4u    %8.3f%8.3f%8.3f  1.00  0.00           C\n", r + 1, (r + 1) % 10000,
                   chain[r].x, chain[r].y, chain[r].z);
    std::fprintf(out, "TER\nEND\n");
    std::fclose(out);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Tested first, because the --pdb form also has enough arguments to pass for OUT COUNT MIX_DB.
  if (argc >= 4 && std::string(argv[1]) == "--pdb")
    return writePdbs(argv[2], uint32_t(std::strtoul(argv[3], nullptr, 10)), argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 1);
  if (argc < 4) {
    std::fprintf(stderr, "usage: make_decoy_db OUT COUNT MIX_DB [SEED] | make_decoy_db --pdb DIR COUNT [SEED]\n");
    return 1;
  }
  const std::string out = argv[1], mixPath = argv[3];
  const uint32_t count = uint32_t(std::strtoul(argv[2], nullptr, 10));
  const uint64_t seed = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 1;
  std::vector<uint32_t> mixRecords;
  std::vector<float> mixValues;
  // A database without entries is refused too: decoy lengths are drawn modulo the entry count,
  // which must not be 0.
  if (!readDb(mixPath, &mixRecords, &mixValues) || mixRecords.empty()) {
    std::fprintf(stderr, "make_decoy_db: cannot read %s\n", mixPath.c_str());
    return 2;
  }
  const std::vector<std::string> mixNames = readLines(mixPath + ".names");
  const uint32_t mixCount = uint32_t(mixRecords.size() / 2);

  // Which entry goes where: the mixed-in entries at random places, in order.
  std::mt19937_64 random(seed);
  const uint32_t total = count + mixCount;
  std::vector<uint32_t> places(total);
  for (uint32_t k = 0; k < total; ++k) places[k] = k;
  std::shuffle(places.begin(), places.end(), random);
  // The first mixCount shuffled places are a random set without repeats; sorting lets the loop
  // below merge them in one pass. If places is 3 0 4 1 2 and mixCount is 2, mixed-in entries go to
  // 0 and 3 and decoys to 1, 2 and 4.
  std::vector<uint32_t> mixPlaces(places.begin(), places.begin() + mixCount);
  std::sort(mixPlaces.begin(), mixPlaces.end());
  std::vector<Source> sources(total);
  uint32_t nextMix = 0, nextDecoy = 0;
  for (uint32_t k = 0; k < total; ++k) {
    if (nextMix < mixCount && mixPlaces[nextMix] == k) {
      sources[k] = {false, 0, mixRecords[2 * size_t(nextMix) + 1], nextMix};
      ++nextMix;
    } else {
      const uint64_t decoySeed = seed * 1000003 + nextDecoy++;
      // Each mixed-in entry is equally likely to be picked, so common lengths are drawn more
      // often. The draws continue the generator used for the shuffle, so their order is part of
      // the output.
      sources[k] = {true, decoySeed, mixRecords[2 * (random() % mixCount) + 1], 0};
    }
  }

  std::vector<uint32_t> lengths(total);
  for (uint32_t k = 0; k < total; ++k) lengths[k] = sources[k].length;
  FILE* db = std::fopen(out.c_str(), "wb");
  std::ofstream names(out + ".names", std::ios::binary);
  if (db == nullptr || !names) {
    std::fprintf(stderr, "make_decoy_db: cannot write %s\n", out.c_str());
    return 2;
  }
  // The head needs the length of every entry, which is why the whole plan is settled before any
  // profile is made. The values can then be streamed block by block.
  const std::string head = searchDbHead(lengths);
  std::fwrite(head.data(), 1, head.size(), db);
  // The checksum runs over the bytes in file order, head first, so each later write to db must
  // extend crc and size as well.
  uint32_t crc = extendCrc(0, head.data(), head.size());
  uint64_t size = head.size();

  const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::vector<float>> block(kBlock);
  for (uint32_t from = 0; from < total; from += kBlock) {
    const uint32_t to = std::min(total, from + kBlock);
    std::vector<std::thread> workers;
    for (unsigned w = 0; w < threads; ++w)
      workers.emplace_back([&, w] {
        // Workers take every threads-th entry: with 4 threads, worker 1 makes entries 1, 5, 9 and
        // so on of the block. No two write the same slot and the plan is only read, so no lock is
        // needed.
        for (uint32_t k = from + w; k < to; k += threads) {
          const Source& s = sources[k];
          if (s.decoy) {
            block[k - from] = decoyProfile(s.seed, s.length);
          } else {
            // A start of 150 residues is float 300. The values are copied unchanged, as database
            // members are already normalised.
            const float* v = mixValues.data() + 2 * size_t(mixRecords[2 * size_t(s.mixEntry)]);
            block[k - from].assign(v, v + 2 * size_t(s.length));
          }
        }
      });
    // All slots must be filled before writing starts. Writing on one thread in entry order makes
    // the output independent of the thread count.
    for (std::thread& t : workers) t.join();
    for (uint32_t k = from; k < to; ++k) {
      const std::vector<float>& v = block[k - from];
      std::fwrite(v.data(), sizeof(float), v.size(), db);
      crc = extendCrc(crc, v.data(), v.size() * sizeof(float));
      size += v.size() * sizeof(float);
      const Source& s = sources[k];
      // Each entry gets one line, so line and entry numbers stay in step; a mixed-in entry beyond
      // the end of the names read gets "?".
      if (s.decoy)
        names << namesLine(decoyName(s.seed, s.length), s.length, "A");
      else
        names << (s.mixEntry < mixNames.size() ? mixNames[s.mixEntry] : "?") << "\n";
    }
    std::fprintf(stderr, "\r%u of %u entries", to, total);
  }
  std::fprintf(stderr, "\n");
  // Comes last because size and crc are final only after the last block.
  names << identityLine(DbIdentity{size, crc});
  // fclose flushes what is still buffered, so a write can fail as late as here; names keeps the
  // failed state of its earlier writes.
  if (std::fclose(db) != 0 || !names) {
    std::fprintf(stderr, "make_decoy_db: cannot write %s\n", out.c_str());
    return 2;
  }
  return 0;
}
