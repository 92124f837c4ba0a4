// Text of one row of the score matrix.
#pragma once

#include <cstdint>
#include <string>

// Appends each score as the default stream formatting of a float prints it
// (general notation, six significant digits), each followed by a tab, then
// a newline.
void appendScoreRow(std::string& line, const float* scores, uint32_t count);
