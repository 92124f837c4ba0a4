// qelPairs: many qelOvO comparisons in one run.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "methods.h"
#include "pair_runs.h"
#include "qel_version.h"

namespace {

const char* kUsage =
    "Usage: qelPairs METHOD [--threads N] --all FILE...\n"
    "       qelPairs METHOD [--threads N] --list PAIRS\n"
    "Compares pairs of structure files as \"qelOvO METHOD FIRST SECOND\" would,\n"
    "each file read once, the pairs on all cores. METHOD: -nw1, -nw2, -sw1 or -sw2.\n"
    "  --all FILE...   every pair of the files, in order: (1, 2), (1, 3), ..., (2, 3), ...\n"
    "  --list PAIRS    the pairs of a file of lines FIRST<TAB>SECOND (empty lines skipped)\n"
    "  -j, --threads N N threads (default: one per processor it may run on)\n"
    "Output, for each pair in order: the line\n"
    "  #pair<TAB>K<TAB>FIRST<TAB>SECOND<TAB>STATUS<TAB>BYTES\n"
    "(K from 1, STATUS qelOvO's exit status), then the BYTES bytes qelOvO prints.\n"
    "  -h, --help      this text\n"
    "  --version       the version\n";

// Returns the process's exit status 1, so main can end with a single return; the message and usage
// go to stderr and leave stdout free of anything but pair blocks.
int wrongUsage(const std::string& why) {
  std::cerr << "qelPairs: " << why << "\n" << kUsage;
  return 1;
}

// Lines FIRST<TAB>SECOND; false (with why) on a line without exactly one tab.
bool readPairList(const std::string& path, std::vector<PairJob>* pairs, std::string* why) {
  std::ifstream in(path);
  if (!in) {
    *why = "cannot read the pair list " + path;
    return false;
  }
  std::string line;
  // Skipped empty lines are counted too, so the number in an error message is the line's place in
  // the file.
  for (size_t number = 1; std::getline(in, line); ++number) {
    // A CRLF list leaves '\r' at the end of each line; it goes before the empty test, so a blank
    // CRLF line is skipped as well.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const size_t tab = line.find('\t');
    // Both sides must be non-empty: "a\tb" has its tab at 1 and size 3 and passes, while "a\t"
    // fails because 1 + 1 equals its size 2.
    if (tab == std::string::npos || tab == 0 || tab + 1 == line.size() || line.find('\t', tab + 1) != std::string::npos) {
      *why = path + ":" + std::to_string(number) + ": expected FIRST<TAB>SECOND";
      return false;
    }
    pairs->push_back({line.substr(0, tab), line.substr(tab + 1)});
  }
  // getline stops the loop at end of file and on a read error alike; only bad() tells a truncated
  // read from a complete list.
  if (in.bad()) {
    *why = "cannot read the pair list " + path;
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  // Scanned before the method is looked up, so these options win in any position, even among the
  // files after --all.
  for (const std::string& a : args) {
    if (a == "-h" || a == "--help") {
      std::cout << kUsage;
      return 0;
    }
    if (a == "--version") {
      std::cout << "qelPairs " << QEL_VERSION << "\n";
      return 0;
    }
  }
  if (args.empty()) return wrongUsage("no method given");
  const ProfileMethod* method = findProfileMethod(args[0]);
  if (method == nullptr) return wrongUsage("unknown method " + args[0]);

  unsigned threads = 0;
  std::vector<PairJob> pairs;
  bool haveSource = false;
  for (size_t k = 1; k < args.size(); ++k) {
    if ((args[k] == "--threads" || args[k] == "-j") && k + 1 < args.size()) {
      char* end = nullptr;
      const long n = std::strtol(args[k + 1].c_str(), &end, 10);
      // The end checks refuse "" and "8x"; a number too large for long comes back as LONG_MAX and
      // fails the range check.
      if (end == args[k + 1].c_str() || *end != '\0' || n < 1 || n > 4096)
        return wrongUsage(args[k] + " takes a number from 1 to 4096");
      threads = static_cast<unsigned>(n);
      ++k;
    } else if (args[k] == "--list" && k + 1 < args.size() && !haveSource) {
      std::string why;
      if (!readPairList(args[k + 1], &pairs, &why)) return wrongUsage(why);
      haveSource = true;
      ++k;
    } else if (args[k] == "--all" && !haveSource) {
      // Takes every remaining argument as a file, so --threads has to come before --all.
      const std::vector<std::string> files(args.begin() + static_cast<long>(k) + 1, args.end());
      if (files.size() < 2) return wrongUsage("--all needs at least two files");
      pairs = allPairs(files);
      haveSource = true;
      break;
    } else {
      return wrongUsage("unexpected argument " + args[k]);
    }
  }
  if (!haveSource) return wrongUsage("give --all FILE... or --list PAIRS");

  const std::vector<PairOutcome> outcomes = runPairs(*method, pairs, threads);
  for (size_t k = 0; k < pairs.size(); ++k) writePairBlock(std::cout, k + 1, pairs[k], outcomes[k]);
  std::cout.flush();
  // A pair's own failure shows only in its block's STATUS; the exit status reports whether stdout
  // took everything, hence the flush first.
  return std::cout ? 0 : 1;
}
