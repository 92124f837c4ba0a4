// Many qelOvO comparisons in one process: each structure read and profiled
// once, the pairs on several threads, each pair's output exactly what
// "qelOvO METHOD FIRST SECOND" prints and its exit status.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "methods.h"

struct PairJob {
  std::string first;   // qelOvO's first file argument
  std::string second;  // its second
};

struct PairOutcome {
  int status = 0;   // qelOvO's exit status: 0, or 2 (unusable chain, matrix refused)
  std::string out;  // its standard output, byte for byte
};

// Every pair i < j of files, in that order: (files[i], files[j]).
std::vector<PairJob> allPairs(const std::vector<std::string>& files);

// Outcomes in the order of pairs. threads 0: one per processor the process
// may run on.
std::vector<PairOutcome> runPairs(const ProfileMethod& method, const std::vector<PairJob>& pairs, unsigned threads);

// One pair's block: the line
//   #pair<TAB>K<TAB>FIRST<TAB>SECOND<TAB>STATUS<TAB>BYTES
// (K from 1; in the paths '\\', tab, newline and carriage return written as
// \\\\, \\t, \\n, \\r) followed by exactly BYTES bytes of output.
void writePairBlock(std::ostream& out, size_t k, const PairJob& pair, const PairOutcome& outcome);
