// Command line of qelQuery.
#pragma once

#include <cstdint>
#include <string>

struct QueryOptions {
  std::string host = "127.0.0.1";
  std::string port = "20000";
  uint32_t resultCount = 10;
  int kernelParam = 0;
  std::string namesFile;  // empty: no names column
  std::string dbFile;     // database the names belong to; empty: the one beside them
  unsigned timeoutSeconds = 60;
  std::string pdbFile;
  bool help = false;
  bool version = false;
};

extern const char* const kQueryUsage;

// Fills options from argv; false with a reason for a wrong command line.
bool parseQueryOptions(int argc, char** argv, QueryOptions& options, std::string& error);
