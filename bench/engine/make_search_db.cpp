// Writes a synthetic "qel-sw.db" for the search benchmarks:
//   make_search_db OUTPUT [COUNT [SHORTEST LONGEST]]
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "db_format.h"
#include "synthetic_chains.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_search_db OUTPUT [COUNT [SHORTEST LONGEST]]\n");
    return 1;
  }
  const uint32_t count = argc > 2 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)) : 20000;
  // SHORTEST takes effect only together with LONGEST; given alone, it is ignored and both defaults
  // apply.
  const uint32_t shortest = argc > 4 ? static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)) : 100;
  const uint32_t longest = argc > 4 ? static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10)) : 500;
  // strtoul returns 0 for text that is not a number, so such a COUNT or SHORTEST is rejected here
  // too.
  if (count == 0 || shortest < 1 || longest < shortest) {
    std::fprintf(stderr, "make_search_db: bad count or lengths\n");
    return 1;
  }
  std::ofstream out(argv[1], std::ios::binary);
  // The seed and the default sizes are those of bench_search_kernel, so a run without optional
  // arguments writes the same database.
  out << encodeSearchDb(syntheticMembers(count, shortest, longest, 2024));
  if (!out) {
    std::fprintf(stderr, "make_search_db: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
