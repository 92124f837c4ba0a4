// Text of one row of the score matrix.
#pragma once

#include <cstdint>
#include <ostream>

// Writes each score in the stream's default float format (general notation,
// six significant digits), each followed by a tab, then a newline, and
// flushes.
void writeScoreRow(std::ostream& out, const float* scores, uint32_t count);
