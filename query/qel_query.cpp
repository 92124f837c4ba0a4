// qelQuery: asks the search daemon for the database structures closest to a
// structure file's chain.
#include <iostream>
#include <string>
#include <vector>

#include "batch_exchange.h"
#include "named_search.h"
#include "names_file.h"
#include "qel_version.h"
#include "search_wire.h"
#include "query_options.h"
#include "names_check.h"
#include "shard_search.h"
#include "structure_argument.h"
#include "structure_file.h"

namespace {

enum ExitStatus { kDone = 0, kUsage = 1, kBadInput = 2, kNoAnswer = 3 };

}  // namespace

// Prints the plain hit lines for one structure, and hands over to runNamedSearch or runShardSearch
// for the other kinds of output. Files are read and checked before the daemon is asked.
int main(int argc, char** argv) {
  QueryOptions options;
  std::string error;
  if (!parseQueryOptions(argc, argv, options, error)) {
    std::cerr << "qelQuery: " << error << "\n" << kQueryUsage;
    return kUsage;
  }
  // The parser returns at once on --help or --version, so neither needs a structure file on the
  // command line.
  if (options.help) {
    std::cout << kQueryUsage;
    return kDone;
  }
  if (options.version) {
    std::cout << "qelQuery " QEL_VERSION "\n";
    return kDone;
  }
  // Comes before any reading, since the named search reads the names file and its queries itself.
  if (options.table) return runNamedSearch(options);

  // Names are printed as the file holds them, escapes kept.
  NamesFile namesFile;
  NamesReading reading;
  reading.keepWritten = reading.identityOnly = true;
  if (!options.namesFile.empty() && !readNamesFile(options.namesFile, &namesFile, &error, reading)) {
    std::cerr << "qelQuery: " << error << "\n";
    return kBadInput;
  }
  const std::vector<std::string>& names = namesFile.written;
  const StructureSource source = parseStructureArgument(options.pdbFile);
  const StructureRead read = readStructureFile(source.path, source.request);
  std::cerr << namedMessages(read.messages, "qelQuery: " + source.path + ": ");
  if (read.error != StructureError::None) {
    std::cerr << "qelQuery: " << source.path << ": " << read.reason << "\n";
    return kBadInput;
  }
  if (read.chains.empty()) {
    std::cerr << "qelQuery: " << options.pdbFile << ": no C-alpha atoms\n";
    return kBadInput;
  }
  // Refers into read, which therefore has to stay alive until the search is over.
  const StructureChain& chain = read.chains.front();
  if (chain.points.size() > qel::kMaxQueryLength) {
    std::cerr << "qelQuery: " << options.pdbFile << ": " << chain.points.size()
              << " residues; the daemon takes at most " << qel::kMaxQueryLength << "\n";
    return kBadInput;
  }

  // Each shard brings its own names file and the parser refuses --names beside --shard, so the
  // names check below does not apply.
  if (!options.shards.empty()) return runShardSearch(shardSearchOf(options), chain.points, std::cout, std::cerr);

  // Without a names file the verdict keeps its default and is passed on like that.
  NamesVerdict verdict;
  if (!options.namesFile.empty()) {
    verdict = checkServedNames(options, std::cerr);
    if (!verdict.usable) return kBadInput;
  }
  std::vector<qel::_query_result> hits;
  bool mismatch = false;
  if (options.batch) {
    // A search batch carries no identity: the names were checked against
    // the served database just before.
    std::vector<qel::BatchHits> parts;
    if (!searchDaemonBatch(options.host, options.port, options.timeoutSeconds, batchRequestOf(options, {&chain.points}),
                           &parts, &error)) {
      std::cerr << "qelQuery: " << error << "\n";
      return kNoAnswer;
    }
    // One chain was sent, so the first part is the whole answer.
    hits = std::move(parts.front().hits);
  } else if (!searchWithNames(options, verdict, chain.points, options.resultCount, &hits, &error, &mismatch)) {
    std::cerr << "qelQuery: " << error << "\n";
    // A mismatch means that the names do not belong to the served database, which counts as bad
    // input, not as a missing answer.
    return mismatch ? kBadInput : kNoAnswer;
  }

  int status = kDone;
  for (size_t rank = 0; rank < hits.size(); ++rank) {
    const qel::_query_result& hit = hits[rank];
    // Empty slots are skipped but still counted, as the rank comes from the position: with slot 2
    // empty the lines are numbered 1 and 3.
    if (hit.index == qel::kNoSequence) continue;
    std::cout << rank + 1 << '\t' << hit.index;
    if (!options.namesFile.empty()) {
      // An index beyond the names prints a question mark and the loop goes on, so all hits appear
      // before the call ends with status 2.
      if (hit.index < names.size()) {
        std::cout << '\t' << names[hit.index];
      } else {
        std::cout << "\t?";
        status = kBadInput;
      }
    }
    std::cout << '\t' << hit.score << '\n';
  }
  // Flushed before the message below, so the hits come first when both streams go to the same
  // place.
  std::cout.flush();
  if (status != kDone)
    std::cerr << "qelQuery: " << options.namesFile << " has " << names.size()
              << " entries, fewer than the database: not its names file?\n";
  return status;
}
