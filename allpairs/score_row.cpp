/*
 * Formats scores through the stream itself and flushes after each row.
 */
#include "score_row.h"

void writeScoreRow(std::ostream& out, const float* scores, uint32_t count) {
  for (uint32_t t = 0; t < count; ++t) out << scores[t] << '\t';
  out << '\n';
  out.flush();
}
