#include "ava_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "hit_filter.h"

namespace {

bool parseUnsigned(const std::string& text, uint32_t& value) {
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  value = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
  return true;
}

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
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      return true;
    }
    if (arg == "--version") {
      options.version = true;
      return true;
    }
    if (arg == "--top" || arg == "--min" || arg == "--names" || arg == "--output" ||
        arg == "--threads" || arg == "--max-evalue") {
      if (a + 1 >= argc) {
        error = arg + " needs a value";
        return false;
      }
      const std::string value = argv[++a];
      uint32_t number = 0;
      if (arg == "--top") {
        if (!parseUnsigned(value, number) || number == 0) {
          error = "--top needs a whole number from 1";
          return false;
        }
        options.topK = number;
      } else if (arg == "--min") {
        if (!parseScore(value, options.minScore)) {
          error = "--min needs a number";
          return false;
        }
        options.hasMin = true;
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
        if (!parseUnsigned(value, number) || number == 0 || number > 4096) {
          error = "--threads needs a whole number from 1 to 4096";
          return false;
        }
        options.threads = number;
      }
      continue;
    }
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
  if (!std::isnan(options.maxEvalue) && !options.table()) {
    error = "--max-evalue needs --top or --min";
    return false;
  }
  options.dbPath = positional[0];
  if (!parseAvaMethod(positional[1].c_str(), options.method)) {
    error = "the method must be -nw or -sw";
    return false;
  }
  return true;
}
