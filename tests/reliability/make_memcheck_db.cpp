// Writes a qelAvA database of the bundled examples' profiles:
// make_memcheck_db DIM OUTPUT (DIM 1: width 5.0; DIM 2: widths 5.0 and 14.5).
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "db_format.h"
#include "service_under_test.h"

int main(int argc, char** argv) {
  if (argc != 3 || (std::atoi(argv[1]) != 1 && std::atoi(argv[1]) != 2)) {
    std::cerr << "usage: make_memcheck_db 1|2 OUTPUT\n";
    return 1;
  }
  const uint32_t dim = static_cast<uint32_t>(std::atoi(argv[1]));
  std::vector<std::vector<float>> profiles;
  for (const ExampleChain& c : exampleChains()) {
    std::vector<float> values;
    for (size_t i = 0; i < c.profile.size(); i += 2)
      for (uint32_t k = 0; k < dim; ++k) values.push_back(c.profile[i + k]);
    profiles.push_back(values);
  }
  std::ofstream out(argv[2], std::ios::binary);
  out << encodeProfileDb(dim, profiles);
  return out.good() ? 0 : 1;
}
