// Command line of qelMkDB.
#pragma once

#include <string>
#include <vector>

#include "methods.h"

struct MkdbOptions {
  const ProfileMethod* method = nullptr;  // widths of the qelAvA database
  std::string profileDbPath;              // --avadb
  std::string searchDbPath;               // --srvdb
  unsigned shards = 0;                    // --shards; 0: one whole qelSrv database
  bool index = false;                     // --index: the prefilter index of each qelSrv database
  std::vector<std::string> listFiles;     // --list, in order
  std::vector<std::string> inputs;        // files and directories, in order
  unsigned threads = 0;                   // -j; 0: one per core
  bool allChains = false;                 // --all-chains
  bool recursive = false;                 // -r
  bool quiet = false;
  bool help = false;
  bool version = false;
};

extern const char* const kMkdbUsage;

// Fills options from argv; false with a reason for a wrong command line.
bool parseMkdbOptions(int argc, char** argv, MkdbOptions& options, std::string& error);
