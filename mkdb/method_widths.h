// Profile widths of the four alignment methods, by their option names.
#pragma once

#include <cstdint>
#include <string>

struct ProfileMethod {
  const char* option;  // "-nw1", "-nw2", "-sw1" or "-sw2"
  uint32_t dim;        // number of Gaussian widths
  float widths[2];     // the first dim are used
};

// The method of an option name, or nullptr.
const ProfileMethod* findProfileMethod(const std::string& option);
