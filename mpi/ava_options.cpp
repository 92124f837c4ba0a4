/*
 * Turns the command line into AvaRunOptions in one pass, then checks the rules that span several
 * options, since those may come in any order. The width in a method such as -nw2 is only recorded
 * here; methodDimProblem compares it once the database's width is known. selectionRuleOf then
 * carries the table options over into the rule that selects pairs.
 */
#include "ava_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "hit_filter.h"

namespace {

// Digits only, which shuts out the signs and spaces strtoul would take. Nine digits at most keep
// the value to 999999999, so it fits 32 bits without an overflow check.
bool parseUnsigned(const std::string& text, uint32_t& value) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  value = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
  return true;
}

// The whole text must be a number, so "5x" fails. errno is cleared first because strtof sets it on
// a range error but never resets it. NaN is refused, as no comparison with it holds, while "inf"
// passes. value keeps its old content on failure.
bool parseScore(const std::string& text, float& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const float v = std::strtof(text.c_str(), &end);
  if (errno != 0 || *end != '\0' || std::isnan(v)) return false;
  value = v;
  return true;
}

}  // namespace

bool parseAvaRunOptions(int argc, char** argv, AvaRunOptions& options, std::string& error) {
  std::vector<std::string> positional;
  for (int a = 1; a < argc; ++a) {
    const std::string arg = argv[a];
    // Returns at once, so help works without a database or a method.
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      return true;
    }
    if (arg == "--version") {
      options.version = true;
      return true;
    }
    if (arg == "--top" || arg == "--min" || arg == "--min-raw" || arg == "--min-norm" || arg == "--rank-by" ||
        arg == "--names" || arg == "--output" || arg == "-j" || arg == "--threads" || arg == "--max-evalue") {
      if (a + 1 >= argc) {
        error = arg + " needs a value";
        return false;
      }
      // Taken as the value whatever it looks like, so a negative score such as --min -5 is not
      // mistaken for an option.
      const std::string value = argv[++a];
      uint32_t number = 0;
      if (arg == "--top") {
        if (!parseUnsigned(value, number) || number == 0) {
          error = "--top needs a whole number from 1";
          return false;
        }
        options.topK = number;
      } else if (arg == "--min" || arg == "--min-raw") {
        if (!parseScore(value, options.minScore)) {
          error = arg + " needs a number";
          return false;
        }
        options.hasMin = true;
      } else if (arg == "--min-norm") {
        if (!parseScore(value, options.minNorm)) {
          error = "--min-norm needs a number";
          return false;
        }
        options.hasMinNorm = true;
      } else if (arg == "--rank-by") {
        if (value != "raw" && value != "norm") {
          error = "--rank-by needs raw or norm";
          return false;
        }
        options.byNorm = value == "norm";
      } else if (arg == "--max-evalue") {
        if (!parseEvalueLimit(value, &options.maxEvalue)) {
          error = "--max-evalue needs a number of at least 0";
          return false;
        }
      } else if (arg == "--names") {
        if (value.empty()) {
          error = "--names needs a file name";
          return false;
        }
        options.namesPath = value;
      } else if (arg == "--output") {
        if (value.empty()) {
          error = "--output needs a file name";
          return false;
        }
        options.outputPath = value;
      } else {
        // Only -j and --threads are left here.
        if (!parseUnsigned(value, number) || number == 0 || number > 4096) {
          error = arg + " needs a whole number from 1 to 4096";
          return false;
        }
        options.threads = number;
      }
      continue;
    }
    // Once the database is known, the next argument that is no known option is the method,
    // although -nw and -sw begin with a dash. Before the database or after the method, an unknown
    // argument with a dash is an error.
    if (positional.size() == 1 || arg.empty() || arg[0] != '-') {
      positional.push_back(arg);
      continue;
    }
    error = "unknown option " + arg;
    return false;
  }
  if (positional.size() != 2) {
    error = "needs a database and a method";
    return false;
  }
  // NaN stands for no limit given, which keeps 0 usable as a real limit.
  if (!std::isnan(options.maxEvalue) && !options.table()) {
    error = "--max-evalue needs --top, --min-raw or --min-norm";
    return false;
  }
  if (options.byNorm && !options.table()) {
    error = "--rank-by ranks the table: give --top, --min-raw or --min-norm";
    return false;
  }
  options.dbPath = positional[0];
  options.methodText = positional[1];
  std::string method = positional[1];
  // Splits off the width: -sw2 gives methodDim 2 and the method -sw, while plain -sw has three
  // characters and leaves methodDim at 0. methodText keeps the original spelling for messages.
  if (method.size() == 4 && (method.back() == '1' || method.back() == '2')) {
    options.methodDim = static_cast<uint32_t>(method.back() - '0');
    method.pop_back();
  }
  if (!parseAvaMethod(method.c_str(), options.method)) {
    error = "the method must be -nw or -sw (or -nw1, -nw2, -sw1, -sw2 as qelMkDB takes them)";
    return false;
  }
  return true;
}

std::string methodDimProblem(const AvaRunOptions& options, uint32_t dbDim) {
  // A method without a width suits any database. Given -sw1 and a database of width 2, the message
  // suggests -sw or -sw2.
  if (options.methodDim == 0 || options.methodDim == dbDim) return "";
  const std::string method = options.method == AvaMethod::Local ? "-sw" : "-nw";
  return options.methodText + " needs a database of " + std::to_string(options.methodDim) +
         "-width profiles (qelMkDB -nw" + std::to_string(options.methodDim) + " or -sw" +
         std::to_string(options.methodDim) + "); " + options.dbPath + " holds " + std::to_string(dbDim) +
         "-width profiles: give " + method + " or " + method + std::to_string(dbDim);
}

// The rule holds the lengths pointer itself, so the array must outlive the rule.
SelectionRule selectionRuleOf(const AvaRunOptions& options, const uint32_t* lengths) {
  SelectionRule rule{options.topK, options.hasMin, options.minScore};
  rule.hasMinNorm = options.hasMinNorm;
  rule.minNorm = options.minNorm;
  rule.byNorm = options.byNorm;
  rule.local = options.method == AvaMethod::Local;
  rule.lengths = lengths;
  return rule;
}
