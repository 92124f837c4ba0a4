// Command line of the all-pairs programs beyond qelAvA: the database and
// method as qelAvA takes them, then options.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include "ava_method.h"

struct AvaRunOptions {
  std::string dbPath;
  AvaMethod method = AvaMethod::Global;
  uint32_t topK = 0;         // --top K; 0: no limit
  bool hasMin = false;       // --min SCORE
  float minScore = 0.0f;
  std::string namesPath;     // --names FILE; empty: DB.names
  std::string outputPath;    // --output FILE; empty: standard output
  unsigned threads = 0;      // --threads N; 0: the cores this process may use
  double maxEvalue = NAN;    // --max-evalue E (with --top or --min): rows with an E-value of at most E
  bool help = false;
  bool version = false;
  bool table() const { return topK != 0 || hasMin; }
};

// False with a reason for a wrong command line.
bool parseAvaRunOptions(int argc, char** argv, AvaRunOptions& options, std::string& error);
