// Command line of the all-pairs programs beyond qelAvA: the database and
// method as qelAvA takes them, then options.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

#include "ava_method.h"
#include "pair_selection.h"

struct AvaRunOptions {
  std::string dbPath;
  AvaMethod method = AvaMethod::Global;
  uint32_t methodDim = 0;    // 1 or 2 for -nw1 ... -sw2 (checked against the database); 0 for -nw, -sw
  std::string methodText;    // the method as given
  uint32_t topK = 0;         // --top K; 0: no limit
  bool hasMin = false;       // --min-raw SCORE (also --min)
  float minScore = 0.0f;
  bool hasMinNorm = false;   // --min-norm SCORE
  float minNorm = 0.0f;
  bool byNorm = false;       // --rank-by norm
  std::string namesPath;     // --names FILE; empty: DB.names
  std::string outputPath;    // --output FILE; empty: standard output
  unsigned threads = 0;      // -j, --threads N; 0: the cores this process may use
  double maxEvalue = NAN;    // --max-evalue E (with a table): rows with an E-value of at most E
  bool help = false;
  bool version = false;
  bool table() const { return topK != 0 || hasMin || hasMinNorm; }
};

// False with a reason for a wrong command line.
bool parseAvaRunOptions(int argc, char** argv, AvaRunOptions& options, std::string& error);

// "" when the database's profile dimension suits the method as given,
// otherwise why not.
std::string methodDimProblem(const AvaRunOptions& options, uint32_t dbDim);

// The selection the options ask for, over entries of these lengths.
SelectionRule selectionRuleOf(const AvaRunOptions& options, const uint32_t* lengths);
