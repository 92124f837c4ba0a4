// Command line of qelQuery.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "batch_exchange.h"
#include "shard_search.h"

struct QueryOptions {
  std::string host = "127.0.0.1";
  std::string port = "20000";
  uint32_t resultCount = 10;
  int kernelParam = 0;
  std::string namesFile;  // empty: no names column
  std::string dbFile;     // database the names belong to; empty: the one beside them
  unsigned timeoutSeconds = 60;
  unsigned threads = 0;    // -j, --threads: for --align and --refine; 0: every usable processor
  std::string pdbFile;     // the first structure argument
  std::vector<std::string> shards;  // --shard HOST:PORT,NAMES, in order
  bool prefilter = false;  // --prefilter: through the daemon's prefilter index
  bool batch = false;      // --batch (or --prefilter): all queries in one request
  bool help = false;
  bool version = false;

  // The named table (see hit_table_run.h); off: the plain lines of old.
  bool table = false;              // --format, --align or --list given
  std::string format = "tsv";      // --format tsv|json|m8
  std::vector<std::string> queries;  // every structure argument, in order
  std::string listFile;            // --list FILE: more structure arguments
  bool align = false;              // --align: alignment columns
  bool refine = false;             // --refine: refined TM-scores, ranked by them
  uint32_t refineTop = 200;        // --refine-top K: profile hits refined (at least -n)
  std::string columns;             // --columns LIST: the table's columns
  std::string method = "-sw2";     // --method for --align
  std::string superposeDir;        // --superpose DIR: matrix and moved hit per hit
  std::string superposeFormat = "pdb";  // --superpose-format pdb|cif
  double maxEvalue = NAN;          // --max-evalue E: rows with an evalue of at most E
  double minProb = NAN;            // --min-prob P (with --refine): rows with a prob of at least P
};

extern const char* const kQueryUsage;

// Fills options from argv; false with a reason for a wrong command line.
bool parseQueryOptions(int argc, char** argv, QueryOptions& options, std::string& error);

// The shards, result count, kernelParam and time limit of a command line;
// its --shard values are well formed (parseQueryOptions checked them).
ShardSearch shardSearchOf(const QueryOptions& options);

// A search batch of chains with the command line's result count,
// kernelParam and mode (--prefilter).
BatchRequest batchRequestOf(const QueryOptions& options, const std::vector<const std::vector<_point>*>& chains);
