// Command line of qelRefine.
#pragma once

#include <cmath>
#include <string>
#include <vector>

struct RefineCommand {
  bool help = false;
  bool version = false;
  std::string method = "-sw2";  // profile method of the first stage
  std::string second = "-nw2";  // second first-stage method; empty: none
  bool composition = true;      // the first stage counts secondary-structure composition
  unsigned topK = 500;
  unsigned fullTop = 50;        // the cascade's targets refined again from every start; 0 or >= topK: every one at once
  unsigned threads = 0;
  std::string rank = "mean";    // mean, excess or query
  bool bothWays = false;        // a pair refined for one chain is a hit of the other too
  bool evalues = false;         // the E-value, probability and profile E-value columns
  double maxEvalue = NAN;       // --max-evalue: hits with a refined E-value of at most this
  double minProb = NAN;         // --min-prob: hits with a same-fold probability of at least this
  std::string listFile;         // one input path per line
  std::string output;           // empty: standard output
  std::vector<std::string> inputs;
};

extern const char* const kRefineUsage;

// False with a one-line reason on a wrong command line.
bool parseRefineCommand(int argc, char** argv, RefineCommand* command, std::string* error);
