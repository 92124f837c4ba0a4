#include "score_text.h"

#include <cstdio>

void appendScoreRow(std::string& line, const float* scores, uint32_t count) {
  char field[32];
  for (uint32_t t = 0; t < count; ++t) {
    // What operator<<(float) does with the default flags and precision 6.
    const int n = std::snprintf(field, sizeof field, "%.*g\t", 6, static_cast<double>(scores[t]));
    line.append(field, static_cast<size_t>(n));
  }
  line.push_back('\n');
}
