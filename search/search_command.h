// Command line of qelSearch.
#pragma once

#include <cstdint>
#include <cmath>
#include <string>
#include <vector>

struct SearchCommand {
  bool help = false;
  bool version = false;
  bool listColumns = false;
  std::vector<std::string> queries;      // structure inputs
  std::vector<std::string> queryLists;   // -l
  std::vector<std::string> targets;      // after --target
  std::vector<std::string> targetLists;  // --target-list
  bool targetsGiven = false;             // --target or --target-list
  std::string targetDb;                  // --target-db
  std::string targetNames;               // --target-names (default: DB.names)
  bool recursive = false;
  bool allChains = false;
  std::string method = "-sw2";
  std::string second;                    // -w
  uint32_t topK = 200;
  uint32_t results = 0;                  // 0: every candidate
  bool rankByQuery = false;
  bool bothWays = false;
  unsigned threads = 0;
  std::string output;                    // "": standard output
  std::string format = "tsv";
  std::string columns;                   // "": the format's default
  bool quiet = false;
  double maxEvalue = NAN;                // --max-evalue: rows with an evalue of at most this
  double minProb = NAN;                  // --min-prob: rows with a prob of at least this
};

extern const char* const kSearchUsage;

// False with a one-line reason on a wrong command line.
bool parseSearchCommand(int argc, char** argv, SearchCommand* command, std::string* error);

// The default columns of a format ("tsv", "json" or "m8").
std::vector<std::string> defaultSearchColumns(const std::string& format);
