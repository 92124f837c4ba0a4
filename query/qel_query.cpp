// qelQuery: asks the search daemon for the database structures closest to a
// structure file's chain.
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "batch_search.h"
#include "daemon_connection.h"
#include "db_identity.h"
#include "named_search.h"
#include "names_table.h"
#include "qel_version.h"
#include "query_limits.h"
#include "query_options.h"
#include "search_request.h"
#include "shard_search.h"
#include "structure_argument.h"
#include "structure_file.h"

namespace {

enum ExitStatus { kDone = 0, kUsage = 1, kBadInput = 2, kNoAnswer = 3 };

// One classic request; false after printing why.
bool classicSearch(const QueryOptions& options, const std::vector<_point>& chain,
                   std::vector<qel::_query_result>* hits) {
  std::string error;
  const int fd = connectToDaemon(options.host, options.port, options.timeoutSeconds, error);
  if (fd < 0) {
    std::cerr << "qelQuery: " << error << " (is qelSrv running?)\n";
    return false;
  }
  const std::string request = encodeSearchRequest(options.resultCount, options.kernelParam, chain);
  const size_t expected = searchResponseSize(options.resultCount);
  std::string response;
  const bool exchanged = sendAll(fd, request, options.timeoutSeconds, error) &&
                         receiveUpTo(fd, expected, options.timeoutSeconds, response, error);
  close(fd);
  if (!exchanged) {
    std::cerr << "qelQuery: " << options.host << " port " << options.port << ": " << error << "\n";
    return false;
  }
  if (response.size() < expected) {
    std::cerr << "qelQuery: short response: " << response.size() << " of " << expected << " bytes\n";
    return false;
  }
  *hits = decodeSearchResponse(response);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QueryOptions options;
  std::string error;
  if (!parseQueryOptions(argc, argv, options, error)) {
    std::cerr << "qelQuery: " << error << "\n" << kQueryUsage;
    return kUsage;
  }
  if (options.help) {
    std::cout << kQueryUsage;
    return kDone;
  }
  if (options.version) {
    std::cout << "qelQuery " QEL_VERSION "\n";
    return kDone;
  }
  if (options.table) return runNamedSearch(options);

  std::vector<std::string> names;
  if (!options.namesFile.empty() && !readNamesFile(options.namesFile, names, error)) {
    std::cerr << "qelQuery: " << error << "\n";
    return kBadInput;
  }
  if (!options.namesFile.empty()) {
    NamesCheckResult check;
    const std::string db = databaseBeside(options.namesFile, options.dbFile);
    if (!checkNamesIdentity(options.namesFile, db, check, error)) {
      std::cerr << "qelQuery: " << error << "\n";
      return kBadInput;
    }
    if (check.verdict == NamesCheck::Mismatch) {
      std::cerr << "qelQuery: " << check.message << "; hits are not labelled\n";
      return kBadInput;
    }
    if (check.verdict == NamesCheck::NoIdentity) std::cerr << "qelQuery: warning: " << check.message << "\n";
  }
  const StructureSource source = parseStructureArgument(options.pdbFile);
  const StructureRead read = readStructureFile(source.path, source.request);
  std::cerr << read.messages;
  if (read.error != StructureError::None) {
    std::cerr << "qelQuery: " << source.path << ": " << read.reason << "\n";
    return kBadInput;
  }
  if (read.chains.empty()) {
    std::cerr << "qelQuery: " << options.pdbFile << ": no C-alpha atoms\n";
    return kBadInput;
  }
  const StructureChain& chain = read.chains.front();
  if (chain.points.size() > qel::kMaxQueryLength) {
    std::cerr << "qelQuery: " << options.pdbFile << ": " << chain.points.size()
              << " residues; the daemon takes at most " << qel::kMaxQueryLength << "\n";
    return kBadInput;
  }

  if (!options.shards.empty()) return runShardSearch(shardSearchOf(options), chain.points, std::cout, std::cerr);

  std::vector<qel::_query_result> hits;
  if (options.batch) {
    std::vector<BatchHits> parts;
    if (!searchDaemonBatch(options, {&chain.points}, &parts, &error)) {
      std::cerr << "qelQuery: " << error << "\n";
      return kNoAnswer;
    }
    hits = std::move(parts.front().hits);
  } else if (!classicSearch(options, chain.points, &hits)) {
    return kNoAnswer;
  }

  int status = kDone;
  for (size_t rank = 0; rank < hits.size(); ++rank) {
    const qel::_query_result& hit = hits[rank];
    if (hit.index == qel::kNoSequence) continue;
    std::cout << rank + 1 << '\t' << hit.index;
    if (!options.namesFile.empty()) {
      if (hit.index < names.size()) {
        std::cout << '\t' << names[hit.index];
      } else {
        std::cout << "\t?";
        status = kBadInput;
      }
    }
    std::cout << '\t' << hit.score << '\n';
  }
  std::cout.flush();
  if (status != kDone)
    std::cerr << "qelQuery: " << options.namesFile << " has " << names.size()
              << " entries, fewer than the database: not its names file?\n";
  return status;
}
