// The four alignment methods of qelOvO: profile widths and aligner, by option.
#pragma once

#include <cstdint>
#include <string>

struct ProfileMethod {
  const char* option;  // "-nw1", "-nw2", "-sw1" or "-sw2"
  uint32_t dim;        // number of Gaussian widths
  float widths[2];     // the first dim are used
  bool local;          // local (normalised profiles) or global alignment
};

// The method of an option name (exact, case-sensitive), or nullptr.
const ProfileMethod* findProfileMethod(const std::string& option);

// The same for a name with or without its leading '-' ("sw2" or "-sw2").
const ProfileMethod* findProfileMethodNamed(const std::string& name);
