// qelAvA DBname -nw|-sw: scores every pair of a profile database.
#include <cstring>
#include <iostream>

#include "ava_method.h"
#include "process_db.h"
#include "qel_version.h"

int main(int argc, char** argv) {
  // Only as the sole argument: any other command line keeps its old meaning.
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::cout << kAvaUsage << std::endl;
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::cout << "qelAvA " QEL_VERSION << std::endl;
    return 0;
  }
  AvaMethod method;
  if (argc != 3 || !parseAvaMethod(argv[2], method)) {
    std::cout << kAvaUsage << std::endl;
    return 1;
  }
  return processDB(argv[1], argv[2]);
}
