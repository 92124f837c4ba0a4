// The method option of qelAvA and its usage message.
#pragma once

#include <cstring>

enum class AvaMethod { Global, Local };

inline constexpr const char* kAvaUsage = "Usage is \"qelAvA DBname -method\" with method = (nw or sw)";

// "-nw" is the global method, "-sw" the local one; nothing else is accepted.
inline bool parseAvaMethod(const char* text, AvaMethod& method) {
  if (std::strcmp(text, "-nw") == 0) {
    method = AvaMethod::Global;
    return true;
  }
  if (std::strcmp(text, "-sw") == 0) {
    method = AvaMethod::Local;
    return true;
  }
  return false;
}
