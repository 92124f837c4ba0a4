// qelAvA with the plain reference loop instead of the fast path, for
// whole-program comparisons: same command line, same output.
#include <iostream>

#include "ava_method.h"
#include "process_db.h"

int main(int argc, char** argv) {
  AvaMethod method;
  if (argc != 3 || !parseAvaMethod(argv[2], method)) {
    std::cout << kAvaUsage << std::endl;
    return 1;
  }
  return processDB(argv[1], argv[2], AvaEngine::Plain);
}
