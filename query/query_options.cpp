/*
 * Turns the command line into QueryOptions and derives the requests for shards and batches from
 * them. parseQueryOptions walks the arguments once, checks each value on its own, and tests
 * combinations only after the last argument, so the order of options does not matter. The request
 * builders rely on options that passed it: they repeat some parsing but do not report errors.
 */
#include "query_options.h"

#include "hit_filter.h"
#include "hit_columns.h"
#include "methods.h"
#include "parse_number.h"
#include "search_wire.h"
#include "shard_search.h"

// Goes to standard output for --help and to standard error after a wrong command line. Limits such
// as 1 to 1024 threads are written out here by hand, so a change to a check below needs the same
// change in this text.
const char* const kQueryUsage =
    "Usage: qelQuery [options] PDB\n"
    "Searches the qelSrv database for the structures closest to PDB's chain\n"
    "and prints one line per hit: rank TAB index [TAB name] TAB score.\n"
    "PDB is a PDB or mmCIF file, plain or gzip-compressed, or PATH:CHAIN for\n"
    "one chain of it (otherwise its first chain with C-alpha atoms).\n"
    "  -H, --host HOST      daemon host (default 127.0.0.1)\n"
    "  -p, --port PORT      daemon port (default 20000)\n"
    "  -n, --results N      number of hits, 1 to 100000 (default 10)\n"
    "  -k, --kernel-param K kernelParam handed to the search kernel (default 0)\n"
    "      --names FILE     names file of the database, for a name column\n"
    "      --db FILE        database file the names must belong to (default: the\n"
    "                       names path without \".names\", when that file exists)\n"
    "  -t, --timeout SEC    give up after SEC seconds without progress (default 60)\n"
    "      --shard HOST:PORT,NAMES\n"
    "                       one shard's daemon and names file (qelMkDB --shards);\n"
    "                       repeated: the query goes to every shard at once and\n"
    "                       their hits are merged (instead of -H, -p, --names, --db)\n"
    "      --prefilter      search through the daemon's prefilter index (qelSrv\n"
    "                       --index): only the entries it picks are scored, each\n"
    "                       with its exhaustive score; implies --batch\n"
    "      --batch          send all queries of the call in one request\n"
    "Named table (needs --names; one row per hit, a header line, several queries):\n"
    "      --format F       tsv, json or m8 (BLAST tabular, no header line)\n"
    "      --columns LIST   the table's columns, comma-separated (see docs/results.md)\n"
    "      --list FILE      more queries, one structure argument a line\n"
    "      --align          align every hit: length, identity, ranges, RMSD, TM-scores\n"
    "                       (raw and norm stay the search score, which differs in\n"
    "                       the last digits from qelOvO's score of the pair)\n"
    "      --refine         refine the best profile hits by superposition and show\n"
    "                       the -n best by refined TM-score (profile score and rank kept)\n"
    "      --refine-top K   profile hits refined (default 200, at least -n)\n"
    "      --method M       method of --align and --refine: -sw2 (default), -sw1,\n"
    "                       -nw2 or -nw1\n"
    "      --superpose DIR  with --align: DIR/Q-R.txt (rotation, translation) and\n"
    "                       DIR/Q-R.pdb (hit R of query Q moved onto the query)\n"
    "      --superpose-format pdb|cif  format of the moved hits (default pdb)\n"
    "  -j, --threads N      threads aligning and refining hits, 1 to 1024 (default:\n"
    "                       every processor the process may use)\n"
    "      --max-evalue E   only hits with an evalue of at most E (each query's\n"
    "                       profile scores fitted, see docs/statistics.md; with\n"
    "                       --refine the E-value of the refined hit)\n"
    "      --min-prob P     with --refine: only hits with a prob (that the hit\n"
    "                       shares the query's fold) of at least P\n"
    "  -h, --help           this text\n"
    "      --version        the version\n"
    "Exit status: 0 done, 1 wrong command line, 2 unusable structure or names file,\n"
    "3 daemon unreachable or bad response (with --shard: from every shard),\n"
    "4 some shards answered, not all.\n";

namespace {

// Shared by the range check and its message, so the two cannot differ.
constexpr unsigned kMaxTimeoutSeconds = 86400;

}  // namespace

// Stops at the first error with a reason in error; options may then be partly filled and should
// not be used.
bool parseQueryOptions(int argc, char** argv, QueryOptions& options, std::string& error) {
  bool onlyFiles = false;
  bool havePdb = false;
  bool single = false;  // -H, -p, --names or --db given
  bool refineTopGiven = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // A lone dash and an empty argument count as structure files, not options. After a double dash
    // everything does, so a file called -x.pdb can be given.
    if (onlyFiles || arg.empty() || arg[0] != '-' || arg == "-") {
      // The first file is kept for the plain output, which searches with one structure. queries
      // receives every file, the first included.
      if (!havePdb) options.pdbFile = arg;
      options.queries.push_back(arg);
      havePdb = true;
      continue;
    }
    if (arg == "--") {
      onlyFiles = true;
      continue;
    }
    // Returns at once, skipping later arguments and all combination checks. An error in an earlier
    // argument still wins.
    if (arg == "-h" || arg == "--help") {
      options.help = true;
      return true;
    }
    if (arg == "--version") {
      options.version = true;
      return true;
    }
    if (arg == "--align") {
      // Setting table is what makes main choose the named search, and it brings in the demand for
      // --names further down.
      options.align = options.table = true;
      continue;
    }
    if (arg == "--refine") {
      options.refine = options.table = true;
      continue;
    }
    if (arg == "--prefilter") {
      // The prefilter choice travels only in a batch request; the single search is not given it,
      // hence batch is switched on as well.
      options.prefilter = options.batch = true;
      continue;
    }
    if (arg == "--batch") {
      options.batch = true;
      continue;
    }
    // The list has to match the branches below. An option added only here would reach the last
    // branch and be read as a timeout; one added only below would be refused as unknown.
    const bool takesValue = arg == "-H" || arg == "--host" || arg == "-p" || arg == "--port" || arg == "-n" ||
                            arg == "--results" || arg == "-k" || arg == "--kernel-param" || arg == "--names" ||
                            arg == "--db" || arg == "-t" || arg == "--timeout" || arg == "--shard" ||
                            arg == "--format" || arg == "--list" || arg == "--method" || arg == "--superpose" ||
                            arg == "--superpose-format" || arg == "--refine-top" || arg == "--columns" ||
                            arg == "-j" || arg == "--threads" || arg == "--max-evalue" || arg == "--min-prob";
    if (!takesValue) {
      error = "unknown option " + arg;
      return false;
    }
    // An empty value counts as missing. A value beginning with a dash is accepted, which --method
    // -sw1 and -k -1 need.
    if (i + 1 >= argc || argv[i + 1][0] == '\0') {
      error = arg + " needs a value";
      return false;
    }
    // Steps over the value, so the loop does not take it for a structure file or an option.
    const char* value = argv[++i];
    uint64_t number = 0;
    // Only noted here, because a --shard may still follow; the conflict is tested after the loop.
    if (arg == "-H" || arg == "--host" || arg == "-p" || arg == "--port" || arg == "--names" || arg == "--db")
      single = true;
    if (arg == "--shard") {
      ShardTarget target;
      // Parsed to refuse a malformed shard early. The text itself is stored, and shardSearchOf
      // parses it again.
      if (!parseShardTarget(value, target, error)) return false;
      options.shards.push_back(value);
    } else if (arg == "-H" || arg == "--host") {
      options.host = value;
    } else if (arg == "-p" || arg == "--port") {
      if (!parseUnsigned(value, 1, 65535, number)) {
        error = arg + " needs a port from 1 to 65535";
        return false;
      }
      // The port stays text, as the connection code takes it; the number serves only the range
      // check, so 70000 is refused here.
      options.port = value;
    } else if (arg == "-n" || arg == "--results") {
      if (!parseUnsigned(value, 1, qel::kMaxResultCount, number)) {
        error = arg + " needs a result count from 1 to " + std::to_string(qel::kMaxResultCount);
        return false;
      }
      options.resultCount = static_cast<uint32_t>(number);
    } else if (arg == "-k" || arg == "--kernel-param") {
      if (!parseInt(value, options.kernelParam)) {
        error = arg + " needs an integer";
        return false;
      }
    } else if (arg == "--names") {
      options.namesFile = value;
    } else if (arg == "--db") {
      options.dbFile = value;
    } else if (arg == "--format") {
      options.format = value;
      options.table = true;
      TableFormat format;
      // Only the validity matters here; runNamedSearch parses the same text again without testing
      // the result.
      if (!parseHitTableFormat(options.format, &format)) {
        error = "--format needs tsv, json or m8";
        return false;
      }
    } else if (arg == "--columns") {
      options.columns = value;
      options.table = true;
      std::vector<const HitColumn*> columns;
      // The parsed columns are thrown away; tableColumns builds them again and relies on this
      // check.
      if (!parseHitColumns(options.columns, &columns, &error)) return false;
    } else if (arg == "--refine-top") {
      if (!parseUnsigned(value, 1, qel::kMaxResultCount, number)) {
        error = arg + " needs a count from 1 to " + std::to_string(qel::kMaxResultCount);
        return false;
      }
      options.refineTop = static_cast<uint32_t>(number);
      // refineTop holds a value even when the option is absent, so a flag records that it was
      // given.
      refineTopGiven = true;
    } else if (arg == "--list") {
      options.listFile = value;
      options.table = true;
    } else if (arg == "--method") {
      options.method = value;
      // runNamedSearch takes the looked-up method without testing it for null, so an unknown name
      // has to be stopped here.
      if (!findProfileMethod(options.method)) {
        error = "--method needs -sw2, -sw1, -nw2 or -nw1";
        return false;
      }
    } else if (arg == "-j" || arg == "--threads") {
      if (!parseUnsigned(value, 1, 1024, number)) {
        error = arg + " needs a thread count from 1 to 1024";
        return false;
      }
      options.threads = static_cast<unsigned>(number);
    } else if (arg == "--max-evalue" || arg == "--min-prob") {
      const bool isEvalue = arg == "--max-evalue";
      // Each option has its own parser and range, and the message below is chosen by the same
      // flag.
      if (isEvalue ? !parseEvalueLimit(value, &options.maxEvalue) : !parseProbLimit(value, &options.minProb)) {
        error = arg + (isEvalue ? " needs a number of at least 0" : " needs a number from 0 to 1");
        return false;
      }
      // Both limits apply to the values of the named table, so either one selects it.
      options.table = true;
    } else if (arg == "--superpose") {
      options.superposeDir = value;
    } else if (arg == "--superpose-format") {
      options.superposeFormat = value;
      // Checked strictly because runNamedSearch treats everything other than cif as pdb.
      if (options.superposeFormat != "pdb" && options.superposeFormat != "cif") {
        error = "--superpose-format needs pdb or cif";
        return false;
      }
    } else {
      // Only -t and --timeout are left at this point, as the other names in the list above have
      // their own branch.
      if (!parseUnsigned(value, 1, kMaxTimeoutSeconds, number)) {
        error = arg + " needs a number of seconds from 1 to " + std::to_string(kMaxTimeoutSeconds);
        return false;
      }
      options.timeoutSeconds = static_cast<unsigned>(number);
    }
  }
  // A shard already contains the host, port and names file, so the single-daemon options would
  // contradict it.
  if (single && !options.shards.empty()) {
    error = "--shard names each shard's host, port and names file: not with -H, -p, --names or --db";
    return false;
  }
  // table may have been set by several options, --columns and the hit limits among them, and all
  // of them are refused with shards.
  if (!options.shards.empty() && options.table) {
    error = "--shard prints the plain hit lines: not with --format, --align, --refine or --list";
    return false;
  }
  // A list file alone is enough; whether it holds any query is found out when it is read.
  if (!havePdb && options.listFile.empty()) {
    error = "no structure file to search with";
    return false;
  }
  // Several files need the table even with --batch, since the plain lines do not say which query a
  // hit belongs to.
  if (!options.table && options.queries.size() > 1) {
    error = "more than one structure file (several queries need --format)";
    return false;
  }
  // Rows need names, chains and lengths from the names file, so no table can be made without it.
  if (options.table && options.namesFile.empty()) {
    error = "the named table (--format, --columns, --align, --refine, --list) needs --names";
    return false;
  }
  if (refineTopGiven && !options.refine) {
    error = "--refine-top needs --refine";
    return false;
  }
  // NaN stands for a limit that was not given. An ordinary comparison with NaN is false, so isnan
  // has to be used.
  if (!std::isnan(options.minProb) && !options.refine) {
    error = "--min-prob needs --refine (the probability is of refined hits)";
    return false;
  }
  // The files are written by alignHit, which runs only with --align.
  if (!options.superposeDir.empty() && !options.align) {
    error = "--superpose needs --align";
    return false;
  }
  return true;
}

// Expects options accepted by parseQueryOptions: the shard texts have been parsed there once, so
// neither the result nor error is looked at here.
ShardSearch shardSearchOf(const QueryOptions& options) {
  ShardSearch search;
  std::string error;
  for (const std::string& text : options.shards) {
    // The target is added first and then filled in place, so shards keep the order of the command
    // line.
    search.shards.emplace_back();
    parseShardTarget(text, search.shards.back(), error);
  }
  search.resultCount = options.resultCount;
  search.kernelParam = options.kernelParam;
  search.timeoutSeconds = options.timeoutSeconds;
  search.prefilter = options.prefilter;
  return search;
}

// The chains are passed as pointers, so the point vectors must stay alive and unmoved until the
// request has been sent. runNamedSearch raises resultCount afterwards; the plain search uses it as
// set here.
BatchRequest batchRequestOf(const QueryOptions& options, const std::vector<const std::vector<_point>*>& chains) {
  BatchRequest request;
  request.resultCount = options.resultCount;
  request.kernelParam = options.kernelParam;
  request.prefilter = options.prefilter;
  request.chains = chains;
  return request;
}
