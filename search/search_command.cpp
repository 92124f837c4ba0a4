/*
 * Turns the command line of the search into a SearchCommand and derives from it what the later
 * steps need. parseSearchCommand walks the arguments once, filling the struct field by field, and
 * then checks the combinations that only show once everything is read. searchColumnsOf settles the
 * table's columns; they go into searchOptionsOf with the same command, because the chosen columns
 * decide whether alignments and statistics are computed at all. searchFilterOf gives the limits on
 * evalue and prob, and an active filter also switches the statistics on.
 */
#include "search_command.h"

#include "hit_filter.h"

#include "hit_columns.h"
#include "methods.h"
#include "parse_number.h"
#include "table_writer.h"

// The defaults named in this text (200 candidates, -sw2, tsv, ranking by the mean) are set by the
// initialisers of SearchCommand, so a change of one needs a change of the other.
const char* const kSearchUsage =
    "Usage: qelSearch [options] QUERY... [--target TARGET... | --target-db DB]\n"
    "Searches every query against the targets in one process: the profile scores\n"
    "of each query against all targets pick its top K candidates, which are\n"
    "realigned by superposition and ranked by TM-score. Without targets the\n"
    "queries are searched against each other, each pair once (as qelRefine).\n"
    "QUERY and TARGET: a structure file (PDB or mmCIF, plain or gzip), PATH:CHAIN\n"
    "for one chain, or a directory of them.\n"
    "Inputs:\n"
    "      --target TARGET...  the targets: every argument after it\n"
    "      --target-db DB      targets from a qelMkDB --avadb database (same method)\n"
    "      --target-names F    the database's names file (default DB.names)\n"
    "  -l, --list FILE         more queries, one input a line (- : standard input)\n"
    "      --target-list FILE  more targets, one input a line\n"
    "  -r, --recursive         directories take the files of their subdirectories\n"
    "      --all-chains        every chain of three or more residues of each file\n"
    "Search:\n"
    "  -m, --method M          first-stage method: -sw2 (default), -sw1, -nw2, -nw1\n"
    "  -w, --with M            a second first-stage method (its z-scores added)\n"
    "  -k, --top K             candidates refined per query (default 200)\n"
    "  -n, --results N         hits written per query at most (default: all refined)\n"
    "      --rank-by S         mean (default: the mean of tm_query and tm_target) or\n"
    "                          query (tm_query alone); also --rank S\n"
    "  -b, --both-ways         without targets: a pair refined for either chain is a\n"
    "                          hit of both\n"
    "  -j, --threads N         worker threads (default: every processor)\n"
    "      --max-evalue E      only hits with an evalue of at most E\n"
    "      --min-prob P        only hits with a prob (that the target shares the\n"
    "                          query's fold) of at least P\n"
    "Output:\n"
    "  -o, --output FILE       write the table to FILE (default: standard output)\n"
    "  -f, --format F          tsv (default, a header line), json, or m8 (BLAST tabular:\n"
    "                          query target fident alnlen mismatch gapopen qstart\n"
    "                          qend tstart tend evalue bits, no header)\n"
    "      --columns LIST      the columns, comma-separated\n"
    "      --list-columns      print every column with its meaning\n"
    "  -q, --quiet             no progress line, no summary\n"
    "  -h, --help              print this help\n"
    "  -V, --version           print the version\n"
    "Exit status: 0 done; 1 wrong command line; 2 done, but inputs of directories\n"
    "or lists were skipped; 3 no table (a named input, directory or list that\n"
    "cannot be read, no usable query or target, the table cannot be written).\n";

namespace {

// A method name, with or without its leading '-'.
bool parseMethod(const std::string& text, std::string* method, std::string* error) {
  // The command keeps the option spelling of the method that was found, not the text typed, so
  // later code meets one spelling for each method.
  const ProfileMethod* found = findProfileMethodNamed(text);
  if (!found) {
    *error = std::string("unknown method ") + text;
    return false;
  }
  *method = found->option;
  return true;
}

}  // namespace

std::vector<std::string> defaultSearchColumns(const std::string& format) {
  if (format == "m8") return m8ColumnNames();
  return {"query", "query_chain", "target", "target_chain", "rank",  "tm_mean",       "tm_query",
          "tm_target", "rmsd",   "aligned_length", "fident", "alnlen", "qstart",     "qend",
          "tstart",  "tend",    "qlen",           "tlen",   "profile_score", "evalue", "prob", "evalue_source"};
}

// An explicit --columns list wins over the format's default. The command holds the list as text,
// and this is where it becomes column pointers.
bool searchColumnsOf(const SearchCommand& c, std::vector<const HitColumn*>* columns, std::string* error) {
  if (!c.columns.empty()) return parseHitColumns(c.columns, columns, error);
  *columns = hitColumnsNamed(defaultSearchColumns(c.format));
  return true;
}

HitFilter searchFilterOf(const SearchCommand& c) {
  HitFilter filter;
  filter.maxEvalue = c.maxEvalue;
  filter.minProb = c.minProb;
  return filter;
}

// Fields not set here keep the defaults of SearchOptions, among them the window and the cascade's
// settings. A results of 0 passes through and means no limit; a threads of 0 is replaced by the
// usable cores when the search starts.
SearchOptions searchOptionsOf(const SearchCommand& c, const std::vector<const HitColumn*>& columns) {
  SearchOptions options;
  options.topK = c.topK;
  options.results = c.results;
  options.ranking = c.rankByQuery ? HitRanking::Query : HitRanking::Mean;
  options.bothWays = c.bothWays;
  options.threads = c.threads;
  // Alignment details cost memory for every refined pair, so they are kept only if a chosen column
  // reads them.
  options.keepAlignments = columnsNeedAlignment(columns);
  // A filter on evalue or prob needs the statistics even when no such column is written:
  // --min-prob 0.5 with --columns query,target still has to compute prob.
  options.statistics = columnsNeedStatistics(columns) || searchFilterOf(c).active();
  return options;
}

// Reads left to right in one pass, so for an option given twice the last value stands, while
// inputs and lists add up. On failure the command is left half filled.
bool parseSearchCommand(int argc, char** argv, SearchCommand* c, std::string* error) {
  bool onlyInputs = false;
  bool afterTarget = false;
  for (int k = 1; k < argc; ++k) {
    const std::string arg = argv[k];
    // A lone - and an empty argument count as inputs, as does everything after --. Position
    // decides the kind: in a.pdb --target b.pdb -q c.pdb the first is a query and the other two
    // are targets, since afterTarget is never cleared.
    if (onlyInputs || arg.empty() || arg[0] != '-' || arg == "-") {
      (afterTarget ? c->targets : c->queries).push_back(arg);
      continue;
    }
    if (arg == "--") {
      onlyInputs = true;
      continue;
    }
    // Takes the next argument whatever it looks like and moves k past it. That is what lets -m
    // -sw2 and -l - work, where the value itself starts with a dash.
    auto value = [&](std::string* out) {
      if (k + 1 >= argc) {
        *error = "option " + arg + " needs a value";
        return false;
      }
      *out = argv[++k];
      return true;
    };
    // The upper limits passed below fit the 32-bit fields, which makes the narrowing casts after
    // each call lossless.
    auto count = [&](uint64_t min, uint64_t max, uint64_t* out) {
      std::string v;
      if (!value(&v)) return false;
      if (!parseUnsigned(v.c_str(), min, max, *out)) {
        *error = "bad value for " + arg + ": " + v + " (" + std::to_string(min) + " to " + std::to_string(max) + ")";
        return false;
      }
      return true;
    };
    std::string v;
    uint64_t n = 0;
    if (arg == "-h" || arg == "--help") {
      c->help = true;
    } else if (arg == "-V" || arg == "--version") {
      c->version = true;
    } else if (arg == "--list-columns") {
      c->listColumns = true;
    } else if (arg == "--target") {
      // targetsGiven is set even if no target follows, so that a bare --target can be told from a
      // search of the queries against each other and is refused below.
      afterTarget = c->targetsGiven = true;
    } else if (arg == "--target-db") {
      if (!value(&c->targetDb)) return false;
    } else if (arg == "--target-names") {
      if (!value(&c->targetNames)) return false;
    } else if (arg == "-l" || arg == "--list") {
      if (!value(&v)) return false;
      c->queryLists.push_back(v);
    } else if (arg == "--target-list") {
      if (!value(&v)) return false;
      c->targetLists.push_back(v);
      // A target list does not set afterTarget: plain arguments after it are still queries.
      c->targetsGiven = true;
    } else if (arg == "-r" || arg == "--recursive") {
      c->recursive = true;
    } else if (arg == "--all-chains") {
      c->allChains = true;
    } else if (arg == "-m" || arg == "--method") {
      if (!value(&v) || !parseMethod(v, &c->method, error)) return false;
    } else if (arg == "-w" || arg == "--with") {
      if (!value(&v) || !parseMethod(v, &c->second, error)) return false;
    } else if (arg == "-k" || arg == "--top") {
      if (!count(1, 1000000000, &n)) return false;
      c->topK = static_cast<uint32_t>(n);
    } else if (arg == "-n" || arg == "--results") {
      if (!count(1, 1000000000, &n)) return false;
      c->results = static_cast<uint32_t>(n);
    } else if (arg == "--rank-by" || arg == "--rank") {
      if (!value(&v)) return false;
      if (v != "mean" && v != "query") {
        *error = "unknown ranking " + v + " (mean or query)";
        return false;
      }
      c->rankByQuery = v == "query";
    } else if (arg == "-b" || arg == "--both-ways") {
      c->bothWays = true;
    } else if (arg == "-j" || arg == "--threads") {
      if (!count(1, 4096, &n)) return false;
      c->threads = static_cast<unsigned>(n);
    } else if (arg == "-o" || arg == "--output") {
      if (!value(&c->output)) return false;
    } else if (arg == "-f" || arg == "--format") {
      if (!value(&c->format)) return false;
      TableFormat format;
      // The parsed value is dropped; the parse only makes a wrong name fail here, while c->format
      // keeps the text. The column list below is checked the same way.
      if (!parseHitTableFormat(c->format, &format)) {
        *error = "unknown format " + c->format + " (tsv, json or m8)";
        return false;
      }
    } else if (arg == "--columns") {
      if (!value(&c->columns)) return false;
      std::vector<const HitColumn*> columns;
      if (!parseHitColumns(c->columns, &columns, error)) return false;
    } else if (arg == "--max-evalue" || arg == "--min-prob") {
      if (!value(&v)) return false;
      const bool isEvalue = arg == "--max-evalue";
      if (isEvalue ? !parseEvalueLimit(v, &c->maxEvalue) : !parseProbLimit(v, &c->minProb)) {
        *error = "bad value for " + arg + ": " + v + (isEvalue ? " (a number of at least 0)" : " (a number from 0 to 1)");
        return false;
      }
    } else if (arg == "-q" || arg == "--quiet") {
      c->quiet = true;
    } else {
      *error = "unknown option " + arg;
      return false;
    }
  }
  // These three need no inputs, so the checks below are skipped. A failure in the loop still wins:
  // -h followed by an unknown option is an error.
  if (c->help || c->version || c->listColumns) return true;
  if (c->queries.empty() && c->queryLists.empty()) {
    *error = "no query";
    return false;
  }
  if (!c->targetDb.empty() && c->targetsGiven) {
    *error = "--target-db and --target (or --target-list) exclude each other";
    return false;
  }
  if (c->targetsGiven && c->targets.empty() && c->targetLists.empty()) {
    *error = "--target needs at least one target";
    return false;
  }
  if (!c->targetNames.empty() && c->targetDb.empty()) {
    *error = "--target-names needs --target-db";
    return false;
  }
  if (!c->targetDb.empty() && !c->second.empty()) {
    *error = "--with needs the targets' structures, not --target-db";
    return false;
  }
  // Without targets both chains of a pair are queries; with them only one is, and the other has no
  // hit list to add to.
  if (c->bothWays && (c->targetsGiven || !c->targetDb.empty())) {
    *error = "--both-ways is for the search of the queries against each other (no targets)";
    return false;
  }
  return true;
}
