#include "query_options.h"

#include "parse_number.h"
#include "query_limits.h"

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
    "  -h, --help           this text\n"
    "      --version        the version\n"
    "Exit status: 0 done, 1 wrong command line, 2 unusable PDB or names file,\n"
    "3 daemon unreachable or bad response.\n";

namespace {

constexpr unsigned kMaxTimeoutSeconds = 86400;

}  // namespace

bool parseQueryOptions(int argc, char** argv, QueryOptions& options, std::string& error) {
  bool onlyFiles = false;
  bool havePdb = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (onlyFiles || arg.empty() || arg[0] != '-' || arg == "-") {
      if (havePdb) {
        error = "more than one PDB file";
        return false;
      }
      options.pdbFile = arg;
      havePdb = true;
      continue;
    }
    if (arg == "--") {
      onlyFiles = true;
      continue;
    }
    if (arg == "-h" || arg == "--help") {
      options.help = true;
      return true;
    }
    if (arg == "--version") {
      options.version = true;
      return true;
    }
    const bool takesValue = arg == "-H" || arg == "--host" || arg == "-p" || arg == "--port" || arg == "-n" ||
                            arg == "--results" || arg == "-k" || arg == "--kernel-param" || arg == "--names" ||
                            arg == "--db" || arg == "-t" || arg == "--timeout";
    if (!takesValue) {
      error = "unknown option " + arg;
      return false;
    }
    if (i + 1 >= argc || argv[i + 1][0] == '\0') {
      error = arg + " needs a value";
      return false;
    }
    const char* value = argv[++i];
    uint64_t number = 0;
    if (arg == "-H" || arg == "--host") {
      options.host = value;
    } else if (arg == "-p" || arg == "--port") {
      if (!parseUnsigned(value, 1, 65535, number)) {
        error = arg + " needs a port from 1 to 65535";
        return false;
      }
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
    } else {
      if (!parseUnsigned(value, 1, kMaxTimeoutSeconds, number)) {
        error = arg + " needs a number of seconds from 1 to " + std::to_string(kMaxTimeoutSeconds);
        return false;
      }
      options.timeoutSeconds = static_cast<unsigned>(number);
    }
  }
  if (!havePdb) {
    error = "no PDB file";
    return false;
  }
  return true;
}
