/*
 * Holds the usage text and turns the argument vector into a RefineCommand in one pass from left to
 * right. Values are checked as they are read, and the first bad one ends the parse with its reason
 * in *error. Fields set before that point stay set, so the command is meaningful only after a true
 * return. A repeated option overwrites its earlier value, while plain arguments accumulate as
 * inputs.
 */
#include "refine_options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "hit_filter.h"
#include "methods.h"

// The defaults quoted here are typed by hand: a change to an initialiser in RefineCommand, such as
// topK = 500 or fullTop = 50, must be repeated in this text.
const char* const kRefineUsage =
    "Usage: qelRefine [options] INPUT...\n"
    "All-versus-all search in two stages: the profile scores of every pair pick\n"
    "each query's top K targets, which are then superposed, realigned and\n"
    "ranked by TM-score. INPUT is a structure file (PDB or mmCIF, plain or gzip;\n"
    "PATH:CHAIN picks a chain) or a directory of them.\n"
    "  -m, --method M   first-stage method: -nw1, -nw2, -sw1 or -sw2 (default -sw2)\n"
    "  -w, --with M     second first-stage method, or none (default -nw2)\n"
    "  --no-composition the first stage leaves out secondary-structure composition\n"
    "  -k, --top K      targets refined per query (default 500)\n"
    "  -f, --full N     refine each query's targets without fragment starts\n"
    "                   first, then its best N by that again from every start\n"
    "                   (which replaces the first; the others keep the first);\n"
    "                   0 or at least K: every target once, from every start\n"
    "                   (default 50)\n"
    "  -r, --rank-by S  hits ranked by mean (default: the mean of the TM-scores by\n"
    "                   either length, column tm_mean), excess (tm_mean less the\n"
    "                   target's background, a first column tm_excess) or query\n"
    "                   (tm_query alone); also --rank S\n"
    "  -b, --both-ways  a pair refined for either chain is a hit of both\n"
    "  -e, --evalues    add the columns evalue (on the TM-score scale), prob (that\n"
    "                   the target shares the query's fold), profile_evalue (of the\n"
    "                   first stage's score) and evalue_source\n"
    "  --max-evalue E   only hits with an evalue of at most E (adds the columns)\n"
    "  --min-prob P     only hits with a prob of at least P (adds the columns)\n"
    "  -j, --threads N  worker threads (default: all cores); also -t N\n"
    "  -l, --list FILE  read input paths from FILE, one per line\n"
    "  -o, --output F   write the table to F (default: standard output)\n"
    "  -h, --help       print this help\n"
    "  -V, --version    print the version\n"
    "Output: TSV with a header; per query its hits, best first.\n";

namespace {

bool parseCount(const char* text, unsigned long max, unsigned* value) {
  // strtoul takes a sign and wraps a negative number to a large unsigned one, so signs are refused
  // first. Empty text would otherwise convert to 0 and pass as a number.
  if (!*text || *text == '-' || *text == '+') return false;
  // strtoul reports overflow through errno but does not clear it on success, so a stale value
  // would reject a good number.
  errno = 0;
  char* end = nullptr;
  const unsigned long v = std::strtoul(text, &end, 10);
  // "12x" leaves end at the x and fails. The callers' max values, at most 1000000000, also keep
  // the narrowing to unsigned lossless.
  if (errno != 0 || *end != '\0' || v > max) return false;
  *value = static_cast<unsigned>(v);
  return true;
}

// A method name, with or without its leading '-'.
bool parseMethod(const char* text, std::string* method, std::string* error) {
  // The option spelling of the method found is stored, not the text typed, so sw2 and -sw2 leave
  // the same string in the command.
  const ProfileMethod* found = findProfileMethodNamed(text);
  if (!found) {
    *error = std::string("unknown method ") + text;
    return false;
  }
  *method = found->option;
  return true;
}

}  // namespace

bool parseRefineCommand(int argc, char** argv, RefineCommand* c, std::string* error) {
  for (int k = 1; k < argc; ++k) {
    const std::string arg = argv[k];
    // Captures k by reference, so taking a value also moves the loop past it. The next argument is
    // taken whatever it looks like, which lets "-m -nw1" read -nw1 as the method and not as an
    // unknown option.
    auto value = [&](const char** out) {
      if (k + 1 >= argc) {
        *error = "option " + arg + " needs a value";
        return false;
      }
      *out = argv[++k];
      return true;
    };
    const char* v = nullptr;
    if (arg == "-h" || arg == "--help") {
      // Parsing goes on after this, so a bad option later on the line still makes the whole call
      // fail.
      c->help = true;
    } else if (arg == "-V" || arg == "--version") {
      c->version = true;
    } else if (arg == "-m" || arg == "--method") {
      if (!value(&v) || !parseMethod(v, &c->method, error)) return false;
    } else if (arg == "-w" || arg == "--with") {
      if (!value(&v)) return false;
      if (std::string(v) == "none")
        c->second.clear();
      else if (!parseMethod(v, &c->second, error))
        return false;
    } else if (arg == "--no-composition") {
      c->composition = false;
    } else if (arg == "-k" || arg == "--top") {
      if (!value(&v)) return false;
      // Zero is refused here but accepted by --full, where it has a meaning of its own.
      if (!parseCount(v, 1000000000ul, &c->topK) || c->topK == 0) {
        *error = std::string("bad count for ") + arg + ": " + v;
        return false;
      }
    } else if (arg == "-f" || arg == "--full") {
      if (!value(&v)) return false;
      if (!parseCount(v, 1000000000ul, &c->fullTop)) {
        *error = std::string("bad count for ") + arg + ": " + v;
        return false;
      }
    } else if (arg == "-r" || arg == "--rank" || arg == "--rank-by") {
      if (!value(&v)) return false;
      const std::string rank = v;
      if (rank != "excess" && rank != "mean" && rank != "query") {
        *error = "unknown ranking " + rank + " (mean, excess or query)";
        return false;
      }
      c->rank = rank;
    } else if (arg == "-b" || arg == "--both-ways") {
      c->bothWays = true;
    } else if (arg == "-e" || arg == "--evalues") {
      c->evalues = true;
    } else if (arg == "--max-evalue" || arg == "--min-prob") {
      if (!value(&v)) return false;
      const bool isEvalue = arg == "--max-evalue";
      if (isEvalue ? !parseEvalueLimit(v, &c->maxEvalue) : !parseProbLimit(v, &c->minProb)) {
        *error = std::string("bad value for ") + arg + ": " + v +
                 (isEvalue ? " (a number of at least 0)" : " (a number from 0 to 1)");
        return false;
      }
      c->evalues = true;
    } else if (arg == "-j" || arg == "-t" || arg == "--threads") {
      if (!value(&v)) return false;
      // 0 passes and equals the field's default, which the usage describes as all cores; 4097 is
      // refused.
      if (!parseCount(v, 4096, &c->threads)) {
        *error = std::string("bad thread count: ") + v;
        return false;
      }
    } else if (arg == "-l" || arg == "--list") {
      if (!value(&v)) return false;
      c->listFile = v;
    } else if (arg == "-o" || arg == "--output") {
      if (!value(&v)) return false;
      c->output = v;
    } else if (arg.size() > 1 && arg[0] == '-') {
      *error = "unknown option " + arg;
      return false;
    } else {
      // A lone "-" is too short for the option test and lands here as an input. "--" is an unknown
      // option and does not end the options, so a path starting with '-' has to be written like
      // ./-name.
      c->inputs.push_back(arg);
    }
  }
  // Help and version need no input. A list file counts as input by its name alone; it is not
  // opened here.
  if (!c->help && !c->version && c->inputs.empty() && c->listFile.empty()) {
    *error = "no input";
    return false;
  }
  return true;
}
