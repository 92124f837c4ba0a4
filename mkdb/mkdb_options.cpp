/*
 * Turns the command line into MkdbOptions in two stages. The loop takes the arguments from left to
 * right, storing values and rejecting malformed or conflicting ones; the checks after it need the
 * whole line, since options may come in any order. Help and version return at once and skip those
 * checks. List files are only recorded here, not opened.
 */
#include "mkdb_options.h"

#include <algorithm>
#include <cstring>

#include "parse_number.h"
#include "shard_balance.h"

const char* const kMkdbUsage =
    "Usage: qelMkDB [options] INPUT...\n"
    "Builds profile databases from structure files: PDB or mmCIF/PDBx, plain\n"
    "or gzip-compressed.\n"
    "  --avadb FILE          write a qelAvA database to FILE (needs a method)\n"
    "  -nw1|-nw2|-sw1|-sw2   profile widths of the qelAvA database, as in qelOvO\n"
    "  --srvdb FILE          write a qelSrv database (\"qel-sw.db\") to FILE\n"
    "  --shards K            split the qelSrv database into K shards of about equal\n"
    "                        residues, FILE.1 ... FILE.K, whose names files have a\n"
    "                        fourth column: the entry's index in the whole database\n"
    "  --index               also write the prefilter index of each qelSrv database\n"
    "                        (FILE.idx, FILE.k.idx for shards) for qelSrv --index;\n"
    "                        without inputs, index the existing FILE (or shards)\n"
    "  --list FILE           read more inputs from FILE, one per line (\"-\": stdin)\n"
    "  --all-chains          one entry per chain of two or more residues of each\n"
    "                        file, named PATH:CHAIN\n"
    "  -r, --recursive       take the files of subdirectories too\n"
    "  -j, --threads N       worker threads (default: one per core)\n"
    "  -q, --quiet           no progress report\n"
    "  -h, --help            this text\n"
    "      --version         the version\n"
    "An INPUT is a file, PATH:CHAIN for one chain of it (otherwise its first\n"
    "chain with C-alpha atoms), or a directory (its files, sorted by name; files\n"
    "that are not structure files are left out). Each database gets FILE.names:\n"
    "one line per entry, name TAB residues TAB chain.\n"
    "Exit status: 0 done, 1 wrong command line, 2 written but inputs skipped,\n"
    "3 no database written.\n";

namespace {

constexpr unsigned kMaxThreads = 1024;
constexpr unsigned kMaxShards = 1024;

// Value of an option that takes one, from "--opt=VALUE" or the next argument.
bool optionValue(int argc, char** argv, int& i, const char* inlineValue, std::string& value,
                 std::string& error) {
  // A value attached to the option wins over the next argument, which then stays in place to be
  // parsed by itself.
  if (inlineValue) {
    value = inlineValue;
  } else if (i + 1 < argc) {
    // i is the caller's loop index, so advancing it keeps the value from being parsed again as an
    // input or option.
    value = argv[++i];
  } else {
    error = std::string(argv[i]) + " needs a value";
    return false;
  }
  // Catches forms such as "--list=", where the attached value exists but has no characters.
  if (value.empty()) {
    error = std::string(argv[i]) + " needs a non-empty value";
    return false;
  }
  return true;
}

}  // namespace

bool parseMkdbOptions(int argc, char** argv, MkdbOptions& options, std::string& error) {
  bool onlyInputs = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // A lone "-" counts as an input, not an option, and so does everything after "--", even names
    // that start with a dash.
    if (onlyInputs || arg.empty() || arg[0] != '-' || arg == "-") {
      options.inputs.push_back(arg);
      continue;
    }
    if (arg == "--") {
      onlyInputs = true;
      continue;
    }
    // For "--list=a.txt" equals is 6, name is "--list" and inlineValue points at "a.txt". Without
    // "=" substr takes the whole argument and inlineValue stays null, which sends optionValue to
    // the next argument.
    const size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    const char* inlineValue = equals == std::string::npos ? nullptr : argv[i] + equals + 1;
    std::string value;
    // Looked up by the whole argument, not by name, so the text after an "=" is part of what must
    // match.
    if (const ProfileMethod* method = findProfileMethod(arg)) {
      // Repeating the same method is accepted; only a different one is a conflict.
      if (options.method && options.method != method) {
        error = "more than one method option";
        return false;
      }
      options.method = method;
    } else if (name == "--avadb" || name == "--srvdb" || name == "--list") {
      if (!optionValue(argc, argv, i, inlineValue, value, error)) return false;
      if (name == "--list") {
        options.listFiles.push_back(value);
      } else {
        // A reference, so the duplicate check and the assignment below act on the chosen option
        // field. optionValue never delivers an empty value, so a non-empty path means the option
        // was already given.
        std::string& path = name == "--avadb" ? options.profileDbPath : options.searchDbPath;
        if (!path.empty()) {
          error = name + " given twice";
          return false;
        }
        path = value;
      }
    } else if (arg.compare(0, 2, "-j") == 0 || name == "--threads") {
      // "-j8" attaches "8", while a bare "-j" has nothing attached and takes the next argument.
      // The long form uses the text after "=".
      const char* attached = name == "--threads" ? inlineValue : arg.size() > 2 ? argv[i] + 2 : nullptr;
      if (!optionValue(argc, argv, i, attached, value, error)) return false;
      uint64_t threads = 0;
      if (!parseUnsigned(value.c_str(), 1, kMaxThreads, threads)) {
        error = std::string(name == "--threads" ? "--threads" : "-j") + " needs a thread count from 1 to " +
                std::to_string(kMaxThreads);
        return false;
      }
      options.threads = static_cast<unsigned>(threads);
    } else if (name == "--shards") {
      if (!optionValue(argc, argv, i, inlineValue, value, error)) return false;
      uint64_t shards = 0;
      if (!parseUnsigned(value.c_str(), 1, kMaxShards, shards)) {
        error = "--shards needs a shard count from 1 to " + std::to_string(kMaxShards);
        return false;
      }
      options.shards = static_cast<unsigned>(shards);
    } else if (arg == "--index") {
      options.index = true;
    } else if (arg == "--all-chains") {
      options.allChains = true;
    } else if (arg == "-r" || arg == "--recursive") {
      options.recursive = true;
    } else if (arg == "-q" || arg == "--quiet") {
      options.quiet = true;
    } else if (arg == "-h" || arg == "--help") {
      // Arguments after this one are not looked at, so a later mistake does not hide the help
      // text.
      options.help = true;
      return true;
    } else if (arg == "--version") {
      options.version = true;
      return true;
    } else {
      error = "unknown option " + arg;
      return false;
    }
  }
  if (options.profileDbPath.empty() && options.searchDbPath.empty()) {
    error = "nothing to write: give --avadb FILE and/or --srvdb FILE";
    return false;
  }
  if (!options.profileDbPath.empty() && !options.method) {
    error = "--avadb needs a method option (-nw1, -nw2, -sw1 or -sw2)";
    return false;
  }
  // A method without --avadb would have no effect, so it is refused instead of being silently
  // ignored.
  if (options.profileDbPath.empty() && options.method) {
    error = std::string(options.method->option) + " applies to --avadb only";
    return false;
  }
  // 0 shards means the option was not given, as the parser accepts only 1 and up. "--shards 1" is
  // therefore still a sharded run, with a path from shardPathOf.
  if (options.shards && options.searchDbPath.empty()) {
    error = "--shards applies to --srvdb only";
    return false;
  }
  if (options.index && options.searchDbPath.empty()) {
    error = "--index applies to --srvdb only";
    return false;
  }
  const std::string& a = options.profileDbPath;
  std::vector<std::string> searchPaths;
  // Gathers the path of each qelSrv database to be written. Without --shards the loop runs once
  // and takes the plain path; with 3 shards it passes the zero-based numbers 0, 1 and 2 to
  // shardPathOf.
  for (unsigned k = 1; k <= std::max(1u, options.shards); ++k)
    searchPaths.push_back(options.shards ? shardPathOf(options.searchDbPath, k - 1) : options.searchDbPath);
  for (const std::string& s : searchPaths) {
    // Each database also has a ".names" file, so one database path must not equal the other's
    // names file either. The comparison is by text: two spellings of the same file are not
    // recognised as equal.
    if (!a.empty() && (a == s || a == s + ".names" || s == a + ".names")) {
      error = "--avadb and --srvdb would overwrite each other";
      return false;
    }
  }
  // A list file satisfies this check even if it later turns out to hold no lines.
  if (options.inputs.empty() && options.listFiles.empty()) {
    // Only a qelSrv database can be indexed without inputs; when --avadb is given too, there is
    // something to build and inputs are required.
    if (options.index && options.profileDbPath.empty()) return true;  // index what is there
    error = "no input files";
    return false;
  }
  return true;
}
