/*
 * Reads a limit strictly: the whole text must be one finite number in range, and the output is
 * written only on success.
 */
#include "hit_filter.h"

#include <cerrno>
#include <cstdlib>

namespace {

bool parseNumber(const std::string& text, double* value) {
  if (text.empty() || text.find_first_of(" \t\n") != std::string::npos) return false;
  // strtod never clears errno, so an ERANGE left by an earlier call would reject a good number.
  errno = 0;
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (*end != '\0' || errno == ERANGE || !std::isfinite(v)) return false;
  *value = v;
  return true;
}

}  // namespace

bool parseEvalueLimit(const std::string& text, double* value) {
  double v = 0;
  if (!parseNumber(text, &v) || v < 0) return false;
  *value = v;
  return true;
}

bool parseProbLimit(const std::string& text, double* value) {
  double v = 0;
  if (!parseNumber(text, &v) || v < 0 || v > 1) return false;
  *value = v;
  return true;
}
